#!/usr/bin/env python3
"""logtool as operators run it: the Windows program under Wine, each case in
a data folder of its own, uploads against the loopback collector.

usage: logtool_test.py commands|send|intake WINE_RUN BIN_DIR COLLECTOR WORK_DIR

The prefix's wineserver is expected to run already (started before CTest).
The intake suite sends to the release build of report-intake, named by the
environment variable REPORT_INTAKE.
"""
import hashlib
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ElementTree

SUITE, WINE_RUN, BIN_DIR, COLLECTOR, WORK_DIR = sys.argv[1:6]
LOGTOOL = os.path.join(BIN_DIR, "logtool.exe")
sys.path.insert(0, os.path.dirname(COLLECTOR))
from collector import split_documents  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "intake"))
import intake_service  # noqa: E402
import intake_tls_service  # noqa: E402


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class DataFolder:
    """A fresh data folder; logtool runs with CRT_DATA_DIR naming it."""

    def __init__(self, name):
        self.path = os.path.join(WORK_DIR, name.replace(" ", "_"))
        shutil.rmtree(self.path, ignore_errors=True)
        os.makedirs(self.path)

    def file(self, name):
        return os.path.join(self.path, name)

    def read(self, name):
        with open(self.file(name), "rb") as file:
            return file.read()

    def run(self, *args, timeout=120, data_dir=None):
        env = dict(os.environ, CRT_DATA_DIR=windows_path(data_dir or self.path))
        done = subprocess.run([WINE_RUN, LOGTOOL, *args], env=env, capture_output=True,
                              timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def make_pending(self, *messages):
        """Records in error.bf: logged, then rolled over by a load on a 'new day'."""
        for message in messages:
            assert self.run("log", "--kind", "error", message)[0] == 0
        assert self.run("config", "set", "General", "LogErrorDate", "2000.01.01")[0] == 0
        assert self.run("log", "--kind", "warning", "after the roll-over")[0] == 0
        assert os.path.exists(self.file("error.bf"))


class Collector:
    """collector.py on 127.0.0.1 for the length of a with-block."""

    def __init__(self, mode, out, delay=10):
        self.out = out
        self.process = subprocess.Popen(
            [sys.executable, COLLECTOR, "--mode", mode, "--out", out, "--lifetime", "120",
             "--delay", str(delay)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = []
        reader = threading.Thread(target=lambda: line.append(self.process.stdout.readline()))
        reader.start()
        reader.join(20)
        if not line or not line[0].strip().isdigit():
            self.process.kill()
            raise RuntimeError("the collector did not start")
        self.url = f"http://127.0.0.1:{int(line[0])}/upload"

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()

    def attempts(self):
        path = os.path.join(self.out, "attempts.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as file:
            return [json.loads(line) for line in file]

    def uploads(self):
        return sorted(name for name in os.listdir(self.out) if name.isdigit())


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def report_documents(text):
    return [ElementTree.fromstring(document) for document in split_documents(text.encode())]


class SendTest(unittest.TestCase):
    # mode (None: nothing listening), extra arguments, status, delivered
    CASES = [
        ("ok", [], 0, True),
        ("redirect", [], 7, False),
        ("error", [], 7, False),
        ("slow", ["--timeout", "1"], 6, False),
        (None, ["--timeout", "5"], 6, False),
    ]

    MESSAGE = "Disk <full> & \"busy\" \u00e4"

    def test_answers(self):
        for mode, extra, status, delivered in self.CASES:
            with self.subTest(mode=mode):
                folder = DataFolder(f"send-{mode}")
                # Two product versions: the body holds two documents.
                folder.run("config", "set", "General", "ProductVersion", "9.9.9.9")
                folder.run("log", "--kind", "exception", "from another version")
                folder.run("config", "unset", "General", "ProductVersion")
                folder.make_pending(self.MESSAGE)
                pending = folder.read("error.bf")
                report = folder.run("report")[1]
                out = folder.file("collector")
                if mode is None:
                    url = f"http://127.0.0.1:{free_port()}/upload"
                    code, _, err = folder.run("send", "--url", url, *extra)
                    attempts = []
                else:
                    with Collector(mode, out, delay=8) as collector:
                        started = time.monotonic()
                        code, _, err = folder.run("send", "--url", collector.url, *extra)
                        elapsed = time.monotonic() - started
                        attempts = collector.attempts()
                self.assertEqual(code, status, err)
                if delivered:
                    self.assertFalse(os.path.exists(folder.file("error.bf")))
                    self.check_upload(out, report)
                    continue
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(folder.read("error.bf"), pending)
                self.assertNotIn(b"SendErrorDate", folder.read("settings.ini"))
                self.assertTrue(all(a["method"] == "POST" for a in attempts), attempts)
                if mode == "slow":
                    self.assertLess(elapsed, 6)

    def check_upload(self, out, report):
        [upload] = [name for name in os.listdir(out) if name.isdigit()]
        upload = os.path.join(out, upload)
        with open(os.path.join(upload, "body.xml"), "rb") as file:
            body = file.read()
        self.assertEqual(body, report.encode("utf-8"))
        with open(os.path.join(upload, "headers.json")) as file:
            headers = json.load(file)
        self.assertEqual(headers["Idempotency-Key"], hashlib.sha256(body).hexdigest())
        self.assertEqual(headers["Content-Type"], "application/xml; charset=utf-8")
        documents = report_documents(report)
        self.assertEqual(len([n for n in os.listdir(upload) if n.startswith("doc-")]), 2)
        self.assertIn("9.9.9.9", [document.get("ProductVer") for document in documents])
        self.assertEqual({document.get("UUID") for document in documents},
                         {headers["X-Client-Id"]})
        messages = [item.get("Message") for document in documents for item in document]
        self.assertIn(self.MESSAGE, messages)

    def test_refused_urls_never_connect(self):
        folder = DataFolder("send-refused")
        folder.make_pending("kept")
        pending = folder.read("error.bf")
        for url in ["http://192.0.2.1/upload", "http://127.0.0.1.example.com/",
                    "http://0177.0.0.1/", "http://127.1/", "ftp://127.0.0.1/", "upload",
                    "http://user:secret@127.0.0.1/", "https://", "http://[fe80::1]/",
                    "http://127.0.0.1:99999/"]:
            with self.subTest(url=url):
                code, _, err = folder.run("send", "--url", url)
                self.assertEqual(code, 2, err)
                self.assertEqual(folder.read("error.bf"), pending)

    def test_repeat_carries_the_same_key_and_is_dropped(self):
        folder = DataFolder("send-repeat")
        folder.make_pending("sent more than once")
        pending = folder.read("error.bf")
        out = folder.file("collector")
        with Collector("error", out) as collector:
            self.assertEqual(folder.run("send", "--url", collector.url)[0], 7)
        with Collector("ok", out) as collector:
            self.assertEqual(folder.run("send", "--url", collector.url)[0], 0)
            # A client killed after the upload, before the removal, sends again.
            with open(folder.file("error.bf"), "wb") as file:
                file.write(pending)
            self.assertEqual(folder.run("config", "unset", "DateMarks", "SendErrorDate")[0], 0)
            self.assertEqual(folder.run("send", "--url", collector.url)[0], 0)
            attempts = collector.attempts()
            self.assertEqual(len(collector.uploads()), 1)
        self.assertEqual([a["status"] for a in attempts], [500, 200, 200])
        self.assertEqual(len({a["key"] for a in attempts}), 1, attempts)


class IntakeTest(unittest.TestCase):
    """The real report, sent by the real client, kept by report-intake."""

    def service(self, name, *extra):
        program = os.environ.get("REPORT_INTAKE", "")
        self.assertTrue(os.access(program, os.X_OK), f"REPORT_INTAKE={program!r}")
        return intake_service.Service(program, os.path.join(WORK_DIR, name), *extra)

    def test_report_reaches_the_intake(self):
        folder = DataFolder("intake-send")
        folder.make_pending("Cannot open file", "Cannot open file", "Slow decoder")
        service = self.service("intake-service")
        try:
            code, out, err = folder.run("send", "--url",
                                        f"http://127.0.0.1:{service.port}/reports")
            self.assertEqual(code, 0, err)
            self.assertIn("200", out)
            self.assertFalse(os.path.exists(folder.file("error.bf")))
            items = {i["message"]: i for i in service.items()}
            self.assertEqual((items["Cannot open file"]["count"], items["Slow decoder"]["count"]),
                             (2, 1))
            self.assertEqual({i["clients"] for i in items.values()}, {1})
            self.assertEqual({i["kind"] for i in items.values()}, {"Error"})
            key = out.rsplit("key ", 1)[1].split(")")[0]
            status, receipt = service.api(f"/api/uploads/{key}")
            self.assertEqual(status, 200)
            self.assertRegex(receipt["client"], r"^\{[0-9A-Fa-f-]{36}\}$")
        finally:
            self.assertEqual(service.stop(), 0)

    def test_report_reaches_the_intake_over_https(self):
        """Verified against a test authority that the machine trusts for the
        test only (Wine's WinHTTP checks the machine's trust store)."""
        if os.geteuid() != 0:
            self.skipTest("trusting a test authority needs root")
        program = os.environ.get("REPORT_INTAKE", "")
        self.assertTrue(os.access(program, os.X_OK), f"REPORT_INTAKE={program!r}")
        authority = intake_tls_service.TestAuthority(os.path.join(WORK_DIR, "intake-https-ca"),
                                                     name="logtool test authority")
        anchor = "/usr/local/share/ca-certificates/logtool-intake-test-authority.crt"
        folder = DataFolder("intake-https")
        folder.make_pending("Sent over https", "Sent over https")
        service = intake_tls_service.TlsService(
            program, os.path.join(WORK_DIR, "intake-https-service"), authority)
        try:
            shutil.copy(authority.certificate, anchor)
            subprocess.run(["update-ca-certificates"], check=True, capture_output=True)
            url = f"https://localhost:{service.port}/reports"  # Wine matches no IP names
            code, _, err = folder.run("send", "--url", url)
            self.assertEqual(code, 0, err)
            self.assertFalse(os.path.exists(folder.file("error.bf")))
            self.assertIn(b"SendErrorDate", folder.read("settings.ini"))
            [sent] = [i for i in service.items() if i["message"] == "Sent over https"]
            self.assertEqual((sent["count"], sent["clients"]), (2, 1))
        finally:
            if os.path.exists(anchor):
                os.remove(anchor)
            subprocess.run(["update-ca-certificates", "--fresh"], capture_output=True)
            self.assertEqual(service.stop(), 0)

    def test_throttled_or_busy_send_prints_retry_after(self):
        folder = DataFolder("intake-throttled")
        service = self.service("intake-throttled-service", "--uploads-per-client-per-hour", "1")
        url = f"http://127.0.0.1:{service.port}/reports"
        try:
            folder.make_pending("first")
            self.assertEqual(folder.run("send", "--url", url)[0], 0)
            self.assertEqual(folder.run("config", "unset", "DateMarks", "SendErrorDate")[0], 0)
            folder.make_pending("second")
            pending = folder.read("error.bf")
            code, _, err = folder.run("send", "--url", url)
            self.assertEqual(code, 7, err)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertRegex(err, r"answered 429 .*\(Retry-After: [0-9]+\)")
            self.assertEqual(folder.read("error.bf"), pending)
            # The store held by another writer: 503, and again when to retry.
            holder = sqlite3.connect(service.db, timeout=0, isolation_level=None)
            holder.execute("BEGIN EXCLUSIVE")
            try:
                other = DataFolder("intake-busy")
                other.make_pending("while the store is busy")
                code, _, err = other.run("send", "--url", url)
            finally:
                holder.close()
            self.assertEqual(code, 7, err)
            self.assertRegex(err, r"answered 503 .*\(Retry-After: [0-9]+\)")
        finally:
            self.assertEqual(service.stop(), 0)


class CommandsTest(unittest.TestCase):
    HUGE = "x" * 15000  # twice that still fits a Windows command line
    # arguments, status; each in an empty data folder
    CASES = [
        ([], 2),
        (["help"], 0),
        (["frobnicate"], 2),
        (["log", "no kind"], 2),
        (["log", "--kind", "fatal", "m"], 2),
        (["log", "--kind", "error"], 2),
        (["log", "--kind", "error", "one", "two"], 2),
        (["log", "--kind", "error", "--code"], 2),
        (["log", "--kind", "error", "--code", "12x", "m"], 2),
        (["log", "--kind", "error", "--code", "2147483648", "m"], 2),
        (["log", "--kind", "error", "--code", " 1", "m"], 2),
        (["log", "--kind", "error", "--bogus", "m"], 2),
        (["log", "--kind", "error", "--kind", "warning", "m"], 2),
        (["log", "--kind", "error", "--module", "Z:\\no\\such.dll", "m"], 3),
        (["log", "--kind", "error", "--code", "-2147483648", "m"], 0),
        (["log", "--kind=warning", "--value", "", "--", "--looks-like-an-option"], 0),
        (["log", "--kind", "exception", "--value", HUGE, HUGE], 0),
        (["report", "extra"], 2),
        (["report", "--folder"], 2),
        (["report"], 5),
        (["report", "--folder", "Z:\\no\\such\\folder"], 3),
        (["config"], 2),
        (["config", "bogus", "S", "K"], 2),
        (["config", "get", "LogControl", "SendError"], 5),
        (["config", "get", "LogControl"], 2),
        (["config", "set", "LogControl", "SendError"], 2),
        (["config", "set", "Log]Control", "K", "v"], 2),
        (["config", "set", "LogControl", "K=x", "v"], 2),
        (["config", "set", "LogControl", "K", "two\nlines"], 2),
        (["config", "set", "LogControl", "SendError", "0"], 0),
        (["config", "unset", "LogControl", "SendError"], 0),
        (["send"], 2),
        (["send", "--url", "https://collector.invalid/", "--timeout", "0"], 2),
        (["send", "--url", "https://collector.invalid/", "--timeout", "soon"], 2),
        (["dump"], 2),
        (["dump", "--json"], 2),
        (["dump", "missing.bf"], 3),
        (["dump", "Z:\\"], 3),
    ]

    def test_command_lines(self):
        for index, (args, status) in enumerate(self.CASES):
            with self.subTest(args=[a[:40] for a in args]):
                code, _, err = DataFolder(f"line-{index}").run(*args)
                self.assertEqual(code, status, err)
                if args:  # failures say why in one line; successes stay quiet there
                    self.assertEqual(err.count("\n"), 1 if status else 0, err)
                if args[:1] == ["dump"] and status == 3:  # with the system's reason
                    self.assertRegex(err, r": .*\(error [0-9]+\)$", err)

    def test_logged_records_reach_the_report(self):
        folder = DataFolder("log-report")
        message = "Cannot open <a> & \"b\" \u00e4\u20ac"
        module = os.path.join(BIN_DIR, "probe_module.dll")
        self.assertEqual(folder.run("log", "--kind", "warning", "--code", "7", "--value",
                                    "D:\\media\\a.avi", "--module", windows_path(module),
                                    message)[0], 0)
        self.assertEqual(folder.run("log", "--kind", "error", CommandsTest.HUGE)[0], 0)
        code, _, err = folder.run("report")  # the day's records are not pending yet
        self.assertEqual(code, 5, err)
        self.assertRegex(err, r"; 2 records in .*\\error\.Profile wait for the next roll-over")
        folder.make_pending()
        code, out, err = folder.run("report")
        self.assertEqual(code, 0, err)
        [document] = report_documents(out)
        items = {item.get("Message"): item for item in document}
        warning = items[message]
        self.assertEqual((warning.tag, warning.get("ErrorCode"), warning.get("Value"),
                          warning.get("DLLVer")), ("Warning", "7", "D:\\media\\a.avi", "3.2.1.0"))
        self.assertEqual(items[CommandsTest.HUGE].get("ErrorCode"), "20000")

        saved = folder.file("saved")
        os.makedirs(saved)
        code, out, err = folder.run("report", "--folder", windows_path(saved))
        self.assertEqual(code, 0, err)
        listed = [line.rsplit("\\", 1)[-1] for line in out.splitlines()]
        self.assertEqual(listed, sorted(os.listdir(saved)))
        self.assertTrue(listed and all(name.startswith("LogError_") for name in listed))

    def test_dump_lists_fields_and_damage(self):
        folder = DataFolder("dump")
        self.assertEqual(folder.run("log", "--kind", "exception", "--code", "-5", "--value",
                                    "v\u00e4", "tab\there \"q\" \u20ac")[0], 0)
        self.assertEqual(folder.run("log", "--kind", "error", "no value")[0], 0)
        whole = folder.read("error.Profile")
        header, records = whole[:12], whole[12:]
        first_bytes = 248 + int.from_bytes(records[20:24], "little")
        cases = [("whole", whole, 0, 2, []),
                 # a power loss's zeros between two copies of the records
                 ("zeros", whole + bytes(4096) + records, 8, 4, [(len(whole), 4096, "damaged")]),
                 ("zeroed header", bytes(12) + records, 8, 2, [(0, 12, "damaged file header")]),
                 ("cut-off tail", whole + records[:-20], 8, 3,
                  [(len(whole) + first_bytes, len(records) - first_bytes - 20, "torn tail")]),
                 ("empty", b"", 9, None, None),
                 ("not a log", b"plain text, not a log\r\n" * 40, 9, None, None)]
        for name, data, status, count, spans in cases:
            with self.subTest(name):
                with open(folder.file(name + ".bf"), "wb") as file:
                    file.write(data)
                code, out, err = folder.run("dump", "--json", windows_path(folder.file(name + ".bf")))
                self.assertEqual(code, status, err)
                if count is None:
                    continue
                lines = [json.loads(line) for line in out.splitlines()]
                found = [line for line in lines if line["type"] == "record"]
                skipped = [(line["offset"], line["bytes"], line["reason"]) for line in lines
                           if line["type"] == "skipped"]
                self.assertEqual((len(found), skipped), (count, spans))
                self.assertEqual(lines[-1]["records"], count)
                first = found[0]
                self.assertEqual((first["kind"], first["code"], first["message"], first["value"],
                                  first["appName"]),
                                 ("Exception", -5, "tab\there \"q\" \u20ac", "v\u00e4", "logtool.exe"))
                self.assertIsNone(found[1]["value"])

    def test_dump_text_shows_no_control_character_raw(self):
        folder = DataFolder("dump-text")
        forged = "x\r\n  #9 @0 Error forged\x1b[2J\x07\x9b1m\x7f \\ \""
        self.assertEqual(folder.run("log", "--kind", "error", "--value", "v\nw", forged)[0], 0)
        code, out, err = folder.run("dump", windows_path(folder.file("error.Profile")))
        self.assertEqual(code, 0, err)
        self.assertEqual([line for line in out.split("\n") if line.startswith("  #")][1:], [])
        self.assertEqual([c for c in out if ord(c) < 32 and c != "\n" or 0x7f <= ord(c) <= 0x9f], [])
        self.assertIn('message="x\\u000d\\u000a  #9 @0 Error forged\\u001b[2J\\u0007\\u009b1m'
                      '\\u007f \\\\ \\"" value="v\\u000aw"', out)
        # A record without versions: the names stand alone, no doubled or trailing space.
        whole = bytearray(folder.read("error.Profile"))
        whole[12 + 40:12 + 232] = bytes(192)
        with open(folder.file("versionless.bf"), "wb") as file:
            file.write(whole)
        out = folder.run("dump", windows_path(folder.file("versionless.bf")))[1]
        line = out.split("\n")[0]
        self.assertRegex(line, r" product= app=logtool\.exe module=logtool\.exe$")

    def test_dump_marks_accounts(self):
        folder = DataFolder("dump-accounts")
        self.assertEqual(folder.run("log", "--kind", "error", "first")[0], 0)
        whole = folder.read("error.Profile")
        with open(folder.file("error.Profile"), "wb") as file:
            file.write(whole + whole[12:-20])  # a second record, cut short as by a dying writer
        self.assertEqual(folder.run("log", "--kind", "error", "after")[0], 0)
        code, out, err = folder.run("dump", "--json", windows_path(folder.file("error.Profile")))
        self.assertEqual(code, 0, err)
        found = [(line["message"], line["account"]) for line in map(json.loads, out.splitlines())
                 if line["type"] == "record"]
        cut = {"cause": "torn", "code": 10904, "recordsNotKept": 1}
        self.assertEqual(found, [("first", None),
                                 ("A record was cut: its writer stopped in the middle of it", cut),
                                 ("after", None)])

    def test_sending_switched_off(self):
        folder = DataFolder("switched-off")
        folder.make_pending("not to be sent")
        self.assertEqual(folder.run("config", "set", "LogControl", "SendError", "0")[0], 0)
        self.assertEqual(folder.run("config", "get", "LogControl", "SendError")[1], "0\n")
        code, _, err = folder.run("report")
        self.assertEqual(code, 5)
        self.assertIn("not permitted now: [LogControl] SendError is 0", err)
        self.assertIn("`logtool config unset LogControl SendError`", err)
        self.assertEqual(folder.run("send", "--url", f"http://127.0.0.1:{free_port()}/")[0], 5)
        self.assertTrue(os.path.exists(folder.file("error.bf")))
        # Sent today: the other reason, and only that one.
        self.assertEqual(folder.run("config", "unset", "LogControl", "SendError")[0], 0)
        today = time.strftime("%Y.%m.%d")
        self.assertEqual(folder.run("config", "set", "DateMarks", "SendErrorDate", today)[0], 0)
        code, _, err = folder.run("report")
        self.assertEqual(code, 5)
        self.assertIn(f"not permitted now: a report was sent today: [DateMarks] SendErrorDate is "
                      f"{today} (the next is permitted tomorrow, or after `logtool config unset "
                      f"DateMarks SendErrorDate`)", err)

    def test_data_folder_that_is_a_file(self):
        folder = DataFolder("data-file")
        not_a_folder = folder.file("plain-file")
        with open(not_a_folder, "w") as file:
            file.write("not a folder")
        for args in (["report"], ["report", "--folder", windows_path(folder.path)],
                     ["config", "get", "LogControl", "SendError"],
                     ["send", "--url", f"http://127.0.0.1:{free_port()}/"]):
            with self.subTest(args=args[:2]):
                code, _, err = folder.run(*args, data_dir=not_a_folder)
                self.assertEqual(code, 3, err)
                self.assertIn(windows_path(not_a_folder) + " is a file, not a folder", err)

    def test_unregistered_class(self):
        folder = DataFolder("unregistered")
        folder.make_pending("pending")
        self.assertEqual(folder.run("unregister")[0], 0)
        try:
            code, _, err = folder.run("report")
            self.assertEqual(code, 4, err)
        finally:
            self.assertEqual(folder.run("register")[0], 0)

    def test_per_user_registration_warns_under_wine(self):
        folder = DataFolder("per-user")
        code, out, err = folder.run("register", "--user")
        try:
            self.assertEqual(code, 0, err)
            self.assertIn("registered the sender class for the current user", out)
            self.assertIn("warning: this is Wine", err)
        finally:
            self.assertEqual(folder.run("unregister", "--user")[0], 0)

    def test_unregister_leaves_another_copy_alone(self):
        folder = DataFolder("another-copy")
        copy = folder.file("LogError.dll")
        shutil.copyfile(os.path.join(BIN_DIR, "LogError.dll"), copy)
        try:
            self.assertEqual(folder.run("register", windows_path(copy))[0], 0)
            code, _, err = folder.run("unregister")
            self.assertEqual(code, 10, err)
            self.assertIn("another copy of the library, " + windows_path(copy).lower(), err.lower())
            self.assertEqual(folder.run("unregister", windows_path(copy))[0], 0)
        finally:
            self.assertEqual(folder.run("register")[0], 0)


def main():
    os.makedirs(WORK_DIR, exist_ok=True)
    registration = DataFolder("registration")
    if registration.run("register")[0] != 0:
        print("logtool register failed")
        return 1
    try:
        test = {"send": SendTest, "intake": IntakeTest}.get(SUITE, CommandsTest)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(test)
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        registration.run("unregister")
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())

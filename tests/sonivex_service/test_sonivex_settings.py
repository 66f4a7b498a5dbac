#!/usr/bin/python3
"""Sonivex started the way a user's machine starts it, with settings files that users'
machines produce: a routeConfig.ini that is a link to a file not made yet (or into a folder
that is gone), one far too large, one linked to /dev/zero, a folder in its place, one saved
by a UTF-8 editor, one in two encodings, one with a stray byte, and speaker-name files near
and over the size limit or with a stray byte.

Usage: test_sonivex_settings.py SONIVEX FRONTEND_DIR PROXY_LIBRARY RECOGNISER_STANDIN CLOUD_DIR
                                [TestClass ...]

The service runs with a WAV file microphone (SONIVEX_AUDIO_DEVICES) and, where the settings
let it, the client-library engine (engine 2) through libQalvo_SDK.so and the real proxy to
the stand-in recogniser, whose result lines show which settings the service took. Where
routeConfig.ini is not read or not written, the values it lacks come from the defaults: the
microphone opens with engine 4 at 127.0.0.1:80. Without a server there the start ends with
error line -6 and exit code 0, as on a fresh machine; RefusedFileTest puts the stand-in cloud
server there, in a network of its own, and gets result lines.
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The helpers read SONIVEX, FRONTEND_DIR, PROXY_LIBRARY and RECOGNISER_STANDIN from these
# argument positions.
from test_sonivex_service import Run, error_line, gbk  # noqa: E402
from test_sonivex_chain import Standin, nimbrel_home, samples, write_wav  # noqa: E402
import test_sonivex_hotwords as hotwords  # noqa: E402

hotwords.CLOUD_DIR = os.path.abspath(sys.argv[5])

LIMIT = 1 << 20  # the largest settings file the service reads
SERVER_CONNECTION = error_line("与服务器连接错误", -6)


def ini_text(sections):
    text = ""
    for section, keys in sections.items():
        text += "[%s]\r\n" % section
        for key, value in keys.items():
            text += "%s=%s\r\n" % (key, value)
    return text


class Service:
    """A Sonivex run with one mono WAV file microphone "Mic1" and, when asked, the stand-in
    recogniser for engine 2. The settings files are put in place by the test."""

    def __init__(self, test, with_engine=True, cloud=None):
        self.test = test
        self.tmp = tempfile.mkdtemp(prefix="sonivex_settings.")
        test.addCleanup(shutil.rmtree, self.tmp, True)
        self.wav = os.path.join(self.tmp, "mic1.wav")
        write_wav(self.wav, [samples("LQLQLQLQ")])
        self.standin = Standin(test) if with_engine else None
        self.home = nimbrel_home(test) if with_engine else None
        self.cloud = cloud  # the stand-in cloud server for engine 4, if any

    def engine_sections(self, role="甲"):
        return {"引擎种类": {"当前引擎": "2"},
                "Ip地址和端口": {"汀络Ip": "127.0.0.1", "汀络端口": str(self.standin.port)},
                "Mic1": {"声道类型": "1", "单声道角色": role}}

    def run(self, prepare, devices_in_table=1):
        """A started Run whose settings folder `prepare(run)` fills before the start."""
        env = {"SONIVEX_AUDIO_DEVICES": "Mic1=file:%s,speed=4,eof=loop" % self.wav}
        if self.home:
            env["NIMBREL_HOME"] = self.home
        if self.cloud:
            env.update(SONIVEX_CA_FILE=self.cloud.ca,
                       SONIVEX_CLOUD_ACCESS_KEY_ID=hotwords.KEY_ID,
                       SONIVEX_CLOUD_ACCESS_KEY_SECRET=hotwords.SECRET,
                       SONIVEX_CLOUD_APP_KEY="123456789-standin-app")
        run = Run(self.test, devices=None, extra_env=env)
        prepare(run)
        return run.start(devices_in_table)

    def run_without_server(self, prepare):
        """A Run on the defaults' engine 4, whose server (127.0.0.1:80) is not there: the
        microphone opens, the engine cannot start its session, and the service ends with
        error line -6 and exit code 0."""
        run = self.run(prepare, 0)
        self.test.assertEqual(run.line(), SERVER_CONNECTION)
        self.test.assertEqual(run.exit_code(), 0)
        return run


def private_network():
    """Moves this process, and every process it starts from now on, into a network of its
    own with only the loopback interface, where a stand-in may listen on port 80 without
    touching the machine's network. Skips the test where the system does not allow it."""
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newuser, clone_newnet = 0x10000000, 0x40000000
    if libc.unshare(clone_newnet) != 0:
        # Not allowed to make one directly: as root of a user namespace of our own.
        uid, gid = os.getuid(), os.getgid()
        if libc.unshare(clone_newuser | clone_newnet) != 0:
            raise unittest.SkipTest("no network namespace: %s"
                                    % os.strerror(ctypes.get_errno()))
        for name, text in (("setgroups", "deny"), ("uid_map", "0 %d 1" % uid),
                           ("gid_map", "0 %d 1" % gid)):
            with open("/proc/self/" + name, "w") as f:
                f.write(text)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True, timeout=60)


def speaker_path(run):
    return os.path.join(run.settings, "sigleDeviceultiplyMan.ini")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def name_of(line):
    return json.loads(line.decode("gbk"))["name"]


class DanglingLinkTest(unittest.TestCase):

    def test_link_to_a_file_not_made_yet(self):
        service = Service(self)
        elsewhere = tempfile.mkdtemp(prefix="sonivex_dotfiles.")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        target = os.path.join(elsewhere, "route.ini")

        # The first start makes the file where the link leads, full of defaults. Their
        # engine 4 has no cloud server here: the start ends with error line -6 and exit
        # code 0, as it does on a fresh machine.
        first = service.run(lambda run: os.symlink(target, run.route_path), 0)
        self.assertEqual(first.line(), gbk('{"errorMsg":"与服务器连接错误","errorCode":"-6",'
                                           '"msgType":"error"}\n'))
        self.assertEqual(first.exit_code(), 0)
        self.assertTrue(os.path.islink(first.route_path))
        made = read(target)
        self.assertIn(gbk("[引擎种类]\r\n当前引擎=4\r\n"), made)
        self.assertIn(gbk("[Mic1]\r\n声道类型=1\r\n单声道角色=角色1\r\n"), made)
        self.assertNotIn("cannot write", first.errors())

        # The user points it at the recogniser; the next start takes the file through the
        # link and recognises with it.
        write(target, gbk(ini_text(service.engine_sections("甲"))))
        second = service.run(lambda run: os.symlink(target, run.route_path))
        self.assertEqual(name_of(second.line()), "甲")
        self.assertTrue(os.path.islink(second.route_path))
        self.assertIn(gbk("热词Id="), read(target))

    def test_link_into_a_folder_that_is_gone(self):
        service = Service(self, with_engine=False)
        target = os.path.join(service.tmp, "gone", "route.ini")
        run = service.run_without_server(lambda run: os.symlink(target, run.route_path))
        errors = run.errors()
        self.assertIn("cannot write [引擎种类] 当前引擎=4 to %s: cannot open %s: "
                      "No such file or directory" % (run.route_path, target), errors)
        self.assertIn("the hot words will go to a new vocabulary at every start", errors)
        self.assertFalse(os.path.exists(os.path.dirname(target)))


class OversizeTest(unittest.TestCase):

    def test_speaker_names_from_files_near_and_over_the_limit(self):
        service = Service(self)
        names = gbk("[单麦多人设置]\r\n")
        speaker = 0x1000
        while len(names) < LIMIT - 64:
            names += b"%04X=Speaker\r\n" % speaker
            speaker += 1
        names += gbk("0000=某人\r\n")  # file devices report speaker id 0
        names += b" " * (LIMIT - len(names))

        def prepare(run, data):
            write(run.route_path, gbk(ini_text(service.engine_sections("甲"))))
            write(speaker_path(run), data)

        # At the limit: every line carries the person's name.
        run = service.run(lambda run: prepare(run, names))
        for _ in range(5):
            self.assertEqual(name_of(run.line()), "某人")
        self.assertEqual(run.errors().count("sigleDeviceultiplyMan.ini"), 0)
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)

        # One byte more: the file is not read, said once however many lines; the lines
        # carry the device's role.
        run = service.run(lambda run: prepare(run, names + b" "))
        for _ in range(5):
            self.assertEqual(name_of(run.line()), "甲")
        self.assertEqual(run.errors().count(
            "%s is %d bytes long, more than the %d a settings file may have; it is neither "
            "read nor written" % (speaker_path(run), LIMIT + 1, LIMIT)), 1)


class EncodingTest(unittest.TestCase):

    def test_route_config_saved_in_utf8(self):
        service = Service(self)
        for mark in (b"", b"\xef\xbb\xbf"):
            saved = mark + ini_text(service.engine_sections("张三")).encode("utf-8")
            run = service.run(lambda run: write(run.route_path, saved))
            # The engine and microphone sections are found: engine 2, the role in the line.
            self.assertEqual(name_of(run.line()), "张三")
            self.assertNotIn("neither UTF-8", run.errors())
            run.send(b"00")
            self.assertEqual(run.exit_code(), 1)
            # What the service added is UTF-8 too, after the user's text.
            after = read(run.route_path)
            self.assertTrue(after.startswith(saved[:saved.index(b"\r\n[Mic1]")]), after)
            text = after[len(mark):].decode("utf-8")
            self.assertIn("[Mic1]\r\n声道类型=1\r\n单声道角色=张三\r\n麦克风最小音量=50\r\n", text)
            self.assertRegex(text, r"\[热词配置\]\r\n热词Id=[0-9A-Fa-f]{32}\r\n")

    def test_route_config_in_two_encodings(self):
        service = Service(self, with_engine=False)
        mixed = ("[Mic1]\r\n声道类型=1\r\n单声道角色=张三\r\n".encode("utf-8")
                 + gbk("[引擎种类]\r\n当前引擎=4\r\n"))
        run = service.run_without_server(lambda run: write(run.route_path, mixed))
        self.assertIn("%s: line 4 is neither UTF-8 nor code page 936 like the lines before it"
                      % run.route_path, run.errors())
        self.assertEqual(read(run.route_path), mixed)

    def test_route_config_with_a_stray_byte(self):
        # A code page 936 file with one byte that fits no encoding, on a comment line of its
        # own between the engine and its server, and no microphone section: the lines on
        # both sides are read (engine 2 at the stand-in), the microphone takes its defaults
        # from memory, and the file is never written. The speaker-name file reads past such
        # a line too.
        service = Service(self)
        sections = service.engine_sections()
        del sections["Mic1"]
        text = ini_text(sections)
        cut = text.index("[Ip")
        stray = gbk(text[:cut]) + b"; note \xff\r\n" + gbk(text[cut:])
        names = gbk("[单麦多人设置]\r\n") + b"; \xff\r\n"

        def prepare(run):
            write(run.route_path, stray)
            write(speaker_path(run), names)

        run = service.run(prepare)
        fields = json.loads(run.line().decode("gbk"))
        self.assertEqual((fields["name"], fields["asrType"]), ("角色1", "2"))
        # A restart opens the microphone again, with the same vocabulary id.
        run.send(b"02")
        run.wait_output("最小音量", 2)
        self.assertEqual(name_of(run.line()), "角色1")
        # A person's name for speaker id 0, after the bad line, is found.
        write(speaker_path(run), names + gbk("0000=某人\r\n"))
        for _ in range(20):
            if name_of(run.line()) == "某人":
                break
        else:
            self.fail("the name after the speaker-name file's bad line is never used")
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)
        self.assertEqual(read(run.route_path), stray)
        ids = [line for line in run.output().splitlines() if line.startswith("guid: ")]
        self.assertEqual(len(ids), 2, run.output())
        self.assertEqual(ids[0], ids[1])
        errors = run.errors()
        self.assertEqual(errors.count(
            "%s: line 3 is neither UTF-8 nor code page 936 like the lines before it; its other "
            "lines are read, but it is not written; the values it lacks are taken from the "
            "defaults\n" % run.route_path), 1, errors)


class RefusedFileTest(unittest.TestCase):
    """A routeConfig.ini that is not read at all: the service runs on the defaults, engine 4
    at 127.0.0.1:80, where the stand-in cloud server listens in this process's own network."""

    @classmethod
    def setUpClass(cls):
        private_network()

    def test_route_config_refused_whole(self):
        cloud = hotwords.CloudServer(self, port=80)
        large = gbk(ini_text({"引擎种类": {"当前引擎": "2"}}) + ";" + "x" * LIMIT + "\r\n")
        # (what is in routeConfig.ini's place, how to make it, what is said, how it is left)
        cases = [
            ("too large", lambda path: write(path, large),
             "is %d bytes long, more than the %d a settings file may have" % (len(large), LIMIT),
             lambda path: read(path) == large),
            ("linked to /dev/zero", lambda path: os.symlink("/dev/zero", path),
             "is not a regular file", lambda path: os.readlink(path) == "/dev/zero"),
            ("a folder", os.mkdir, "is not a regular file",
             lambda path: os.path.isdir(path) and not os.listdir(path)),
        ]
        for what, make, says, unchanged in cases:
            with self.subTest(what):
                service = Service(self, with_engine=False, cloud=cloud)
                before = len(cloud.requests())

                def prepare(run):
                    make(run.route_path)
                    hotwords.write_words(run, "甲\n".encode("utf-8"))

                run = service.run(prepare)
                fields = json.loads(run.line().decode("gbk"))
                self.assertEqual((fields["msgType"], fields["name"], fields["asrType"]),
                                 ("success", "角色1", "4"), fields)
                # A restart opens the microphone again; the hot words go to the same
                # vocabulary, and "00" deletes that one.
                run.send(b"02")
                run.wait_output("最小音量", 2)
                self.assertEqual(name_of(run.line()), "角色1")
                run.send(b"00")
                self.assertEqual(run.exit_code(), 1)
                paths = [(r["method"], r["path"]) for r in cloud.requests()[before:]]
                self.assertEqual([method for method, _ in paths],
                                 ["DELETE", "POST", "DELETE", "POST", "DELETE"], paths)
                self.assertEqual(len({path for _, path in paths}), 1, paths)
                self.assertEqual(run.errors().count(
                    "%s %s; it is neither read nor written; the service runs on the defaults\n"
                    % (run.route_path, says)), 1, run.errors())
                self.assertTrue(unchanged(run.route_path))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[6:])

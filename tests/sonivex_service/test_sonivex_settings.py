#!/usr/bin/python3
"""Sonivex started the way a user's machine starts it, with settings files that users'
machines produce: a routeConfig.ini that is a link to a file not made yet (or into a folder
that is gone), one far too large, one linked to /dev/zero, one saved by a UTF-8 editor, one
in two encodings, and speaker-name files near and over the size limit.

Usage: test_sonivex_settings.py SONIVEX FRONTEND_DIR PROXY_LIBRARY RECOGNISER_STANDIN [TestClass ...]

The service runs with a WAV file microphone (SONIVEX_AUDIO_DEVICES) and, where the settings
let it, the client-library engine (engine 2) through libQalvo_SDK.so and the real proxy to
the stand-in recogniser, whose result lines show which settings the service took. Where
routeConfig.ini is not read or not written, its device section cannot take its defaults
and the microphone stays unused: the start ends with no device open and the service takes
commands.
"""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_sonivex_service import Run, gbk  # noqa: E402
from test_sonivex_chain import Standin, nimbrel_home, samples, write_wav  # noqa: E402

LIMIT = 1 << 20  # the largest settings file the service reads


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

    def __init__(self, test, with_engine=True):
        self.test = test
        self.tmp = tempfile.mkdtemp(prefix="sonivex_settings.")
        test.addCleanup(shutil.rmtree, self.tmp, True)
        self.wav = os.path.join(self.tmp, "mic1.wav")
        write_wav(self.wav, [samples("LQLQLQLQ")])
        self.standin = Standin(test) if with_engine else None
        self.home = nimbrel_home(test) if with_engine else None

    def engine_sections(self, role="甲"):
        return {"引擎种类": {"当前引擎": "2"},
                "Ip地址和端口": {"汀络Ip": "127.0.0.1", "汀络端口": str(self.standin.port)},
                "Mic1": {"声道类型": "1", "单声道角色": role}}

    def run(self, prepare, devices_in_table=1):
        """A started Run whose settings folder `prepare(run)` fills before the start."""
        env = {"SONIVEX_AUDIO_DEVICES": "Mic1=file:%s,speed=4,eof=loop" % self.wav}
        if self.home:
            env["NIMBREL_HOME"] = self.home
        run = Run(self.test, devices=None, extra_env=env)
        prepare(run)
        return run.start(devices_in_table)

    def run_unused(self, prepare):
        """A Run whose microphone stays unused; returns once its start is over."""
        run = self.run(prepare, 0)
        # The last print of such a start: the device's empty 声道类型 and its name.
        run.wait_output("声道类型  设备号: 0   \t 设备名称:Mic1")
        run.settle()  # and commands are taken
        return run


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
        run = service.run_unused(lambda run: os.symlink(target, run.route_path))
        errors = run.errors()
        self.assertIn("cannot write [引擎种类] 当前引擎=4 to %s: cannot open %s: "
                      "No such file or directory" % (run.route_path, target), errors)
        self.assertIn("the hot words will go to a new vocabulary at every start", errors)
        self.assertFalse(os.path.exists(os.path.dirname(target)))


class OversizeTest(unittest.TestCase):

    def test_route_config_too_large(self):
        service = Service(self, with_engine=False)
        large = gbk(ini_text({"引擎种类": {"当前引擎": "2"}}) + ";" + "x" * LIMIT + "\r\n")
        run = service.run_unused(lambda run: write(run.route_path, large))
        self.assertIn("%s is %d bytes long, more than the %d a settings file may have; "
                      "it is neither read nor written" % (run.route_path, len(large), LIMIT),
                      run.errors())
        self.assertEqual(read(run.route_path), large)

    def test_route_config_linked_to_dev_zero(self):
        service = Service(self, with_engine=False)
        run = service.run_unused(lambda run: os.symlink("/dev/zero", run.route_path))
        self.assertIn("%s is not a regular file; it is neither read nor written"
                      % run.route_path, run.errors())
        self.assertTrue(os.path.islink(run.route_path))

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
        run = service.run_unused(lambda run: write(run.route_path, mixed))
        self.assertIn("%s: line 4 is neither UTF-8 nor code page 936 like the lines before it"
                      % run.route_path, run.errors())
        self.assertEqual(read(run.route_path), mixed)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[5:])

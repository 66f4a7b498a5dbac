#!/usr/bin/python3
"""Black-box tests of Sonivex over its two FIFOs.

Usage: test_sonivex_service.py SONIVEX FRONTEND_DIR [TestClass ...]

Each test starts the real program through the stand-in front end, with FIFOs, documents,
home and log folders in a fresh temporary folder, and scripted test devices
(SONIVEX_TEST_DEVICES) whose results are fed through a control FIFO
(SONIVEX_TEST_CONTROL). Pipe lines are compared as code page 936 bytes.
"""

import glob
import json
import math
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import wave

SONIVEX = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from sonivex_frontend import FrontEnd, check_line  # noqa: E402

TIMEOUT = 60  # failure guard only; nothing here depends on speed


def gbk(text):
    return text.encode("gbk")


def error_line(text, code):
    return gbk('{"errorMsg":"%s","errorCode":"%d","msgType":"error"}\n' % (text, code))


NO_MICROPHONE = error_line("没有检测到麦克风，请插入麦克风。", -5)
OPEN_FAILED = error_line("部分麦克风打开失败", -3)


class Run:
    """One Sonivex process with its own folders, settings and test devices."""

    def __init__(self, test, devices="Mic", start_by="AddIn", route=None, speakers=None,
                 args=None, stdin_eof=False, extra_env=None):
        self.tmp = tempfile.mkdtemp(prefix="sonivex_test.")
        test.addCleanup(self.cleanup)
        self.docs = os.path.join(self.tmp, "docs")
        self.settings = os.path.join(self.docs, "Kelvox")
        self.state = os.path.join(self.tmp, "state")
        os.makedirs(self.settings)
        os.makedirs(os.path.join(self.tmp, "home"))
        self.route_path = os.path.join(self.settings, "routeConfig.ini")
        if route is not None:
            self.write_ini(self.route_path, route)
        if speakers is not None:
            self.write_ini(os.path.join(self.settings, "sigleDeviceultiplyMan.ini"),
                           {"单麦多人设置": speakers})
        self.control_path = os.path.join(self.tmp, "control")
        os.mkfifo(self.control_path, 0o600)
        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "LANG", "LC_ALL") or k.endswith("SAN_OPTIONS")}
        env.update(HOME=os.path.join(self.tmp, "home"), XDG_DOCUMENTS_DIR=self.docs,
                   XDG_STATE_HOME=self.state, SONIVEX_TEST_CONTROL=self.control_path)
        if devices is not None:
            env["SONIVEX_TEST_DEVICES"] = devices
        env.update(extra_env or {})
        self.out_path = os.path.join(self.tmp, "stdout")
        self.err_path = os.path.join(self.tmp, "stderr")
        self.out = open(self.out_path, "wb")
        self.err = open(self.err_path, "wb")
        self.front = FrontEnd(SONIVEX, start_by, env=env,
                              pipe_dir=os.path.join(self.tmp, "pipes"),
                              stdout=self.out, stderr=self.err, args=args)
        os.makedirs(self.front.pipe_dir)
        self.stdin_eof = stdin_eof

    @staticmethod
    def write_ini(path, sections):
        text = ""
        for section, keys in sections.items():
            text += "[%s]\r\n" % section
            for key, value in keys.items():
                text += "%s=%s\r\n" % (key, value)
        with open(path, "wb") as f:
            f.write(gbk(text))

    def start(self, devices_in_table=1):
        """Starts the service and returns once its start-up is over: the last step prints
        the minimum volume of every device in its table."""
        self.front.make_pipes()
        self.front.spawn()
        if self.stdin_eof:
            self.front.proc.stdin.close()
        if not self.front.connect(timeout=TIMEOUT):
            raise AssertionError("Sonivex ended before opening its pipes:\n" + self.output()
                                 + self.errors())
        if devices_in_table > 0:
            self.wait_output("最小音量", devices_in_table)
        return self

    def control(self, *fields):
        line = b"\t".join(f if isinstance(f, bytes) else str(f).encode() for f in fields)
        deadline = time.monotonic() + TIMEOUT
        while True:
            try:
                fd = os.open(self.control_path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                if time.monotonic() > deadline or self.front.proc.poll() is not None:
                    raise AssertionError("the test devices' control FIFO is not open")
                time.sleep(0.02)
        try:
            os.set_blocking(fd, True)
            os.write(fd, line + b"\n")
        finally:
            os.close(fd)

    def result(self, index, channel, speaker, path, text):
        self.control("result", index, channel, "%X" % speaker, path, text)

    def line(self):
        f = self.front.result_file
        ready, _, _ = select.select([f], [], [], TIMEOUT)
        if not ready:
            raise AssertionError("no line on the result pipe:\n" + self.output() + self.errors())
        line = self.front.read_line()
        problem = check_line(line)
        if problem:
            raise AssertionError("malformed line (%s): %r" % (problem, line))
        return line

    def send(self, data):
        self.front.send(data)

    def settle(self):
        """Returns once every command sent so far has been carried out: commands run one
        after the other, and an ignored marker command is printed when its turn comes."""
        self.markers = getattr(self, "markers", 0) + 1
        self.send(b"09")
        self.wait_output("receive msg 09", self.markers)

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def errors(self):
        with open(self.err_path, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def wait_output(self, text, count=1):
        deadline = time.monotonic() + TIMEOUT
        while self.output().count(text) < count:
            if time.monotonic() > deadline or self.front.proc.poll() is not None:
                raise AssertionError("%r not printed %d times:\n%s" % (text, count,
                                                                       self.output()))
            time.sleep(0.02)

    def exit_code(self):
        return self.front.wait(TIMEOUT)

    def alive(self):
        return self.front.proc.poll() is None

    def cleanup(self):
        self.front.stop()
        self.out.close()
        self.err.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def mono(role):
    return {"声道类型": "1", "单声道角色": role}


def stereo(left, right):
    return {"声道类型": "2", "左声道角色": left, "右声道角色": right}


def engine(kind):
    return {"引擎种类": {"当前引擎": str(kind)}}


class ResultLineTest(unittest.TestCase):

    def test_lines_byte_for_byte(self):
        # (engine, device index, channel, engine text, sound path, expected line)
        cases = [
            (2, 0, 100, b'{"a":1}', "C:\\x.mp3",
             b'{"name":"R","asrType":"2","soundPath":"C:\\\\x.mp3","msgType":"success",'
             b'"a":1}\n'),
            (0, 0, 100, gbk("你好"), "/s/a.mp3",
             b'"name":"R","asrType":"0","soundPath":"/s/a.mp3","msgType":"success",' +
             gbk("你好") + b"\n"),
            # Index 7 is no open device: the name stays empty and the line is whole.
            (0, 7, 100, gbk("你好"), "/s/a.mp3",
             b'"name":"","asrType":"0","soundPath":"/s/a.mp3","msgType":"success",' +
             gbk("你好") + b"\n"),
            # The engine's own text passes as it is, quotes and all.
            (4, 0, 100, b'{"text":"a\\"b"}', "",
             b'{"name":"R","asrType":"4","soundPath":"","msgType":"success",'
             b'"text":"a\\"b"}\n'),
        ]
        for kind in sorted({c[0] for c in cases}):
            run = Run(self, route={"Mic": mono("R"), **engine(kind)}).start()
            for engine_kind, index, channel, text, path, expected in cases:
                if engine_kind != kind:
                    continue
                run.result(index, channel, 0, path, text)
                self.assertEqual(run.line(), expected)
            run.control("error", -4, "说话声音太小")
            self.assertEqual(run.line(), error_line("说话声音太小", -4))

    def test_speaker_names_and_channel_roles(self):
        run = Run(self, devices="Array", route={"Array": stereo("左", "右")},
                  speakers={"00AB": "张三", "0000": ""}).start()
        # (channel, speaker id, name)
        cases = [
            (101, 0, "左"),
            (102, 0, "右"),
            (100, 0, "左"),     # the mono code takes the first role
            (102, 0xAB, "张三"),  # a known speaker wins over the role
            (101, 0xAC, "左"),   # an unknown one does not
        ]
        for channel, speaker, name in cases:
            run.result(0, channel, speaker, "/s.mp3", '{"t":0}')
            line = run.line()
            self.assertTrue(line.startswith(gbk('{"name":"%s",' % name)), line)
        run.wait_output("串口数据 00AB")

    def test_speaker_zero_is_looked_up_as_0000(self):
        run = Run(self, route={"Mic": mono("R")}, speakers={"0000": "主持人"}).start()
        run.result(0, 100, 0, "/s.mp3", '{"t":0}')
        self.assertTrue(run.line().startswith(gbk('{"name":"主持人",')))

    def test_values_are_escaped(self):
        role = 'say "hi" \\ 乗'  # 乗 is 81 5C in code page 936
        run = Run(self, route={"Mic": mono(role)},
                  speakers={"0001": "x" * 60}).start()
        run.result(0, 100, 0, '/a "b"\\c.mp3', '{"k":1}')
        line = run.line()
        self.assertIn(gbk('"name":"say \\"hi\\" \\\\ 乗"'), line)
        fields = json.loads(line.decode("gbk"))
        self.assertEqual(fields, {"name": role, "asrType": "4", "soundPath": '/a "b"\\c.mp3',
                                  "msgType": "success", "k": 1})
        # Person names and roles longer than 49 bytes are cut at a character.
        run.result(0, 100, 1, "", '{"t":0}')
        self.assertEqual(json.loads(run.line().decode("gbk"))["name"], "x" * 49)

    def test_long_roles_cut_at_a_character(self):
        run = Run(self, route={"Mic": mono("a" + "中" * 30)}).start()
        run.result(0, 100, 0, "", '{"t":0}')
        self.assertEqual(json.loads(run.line().decode("gbk"))["name"], "a" + "中" * 24)
        run.send(b"03" + struct.pack("<H", 3) + b"Mic" + struct.pack("<H", 60) + gbk("中" * 30))
        run.settle()
        run.result(0, 100, 0, "", '{"t":0}')
        self.assertEqual(json.loads(run.line().decode("gbk"))["name"], "中" * 24)


class CommandTest(unittest.TestCase):

    def set_role(self, run, name, role):
        run.front.set_role(name, role)
        run.settle()

    def name_of(self, run, index, channel=100):
        run.result(index, channel, 0, "", '{"t":0}')
        return json.loads(run.line().decode("gbk"))["name"]

    def test_03_matches_a_prefix_either_way(self):
        run = Run(self, devices="USB Mic;Array",
                  route={"USB Mic": mono("R1"), "Array": stereo("L2", "R2")}).start(2)
        self.set_role(run, "USB", "主席")               # received name shorter
        self.assertEqual(self.name_of(run, 0), "主席")
        self.set_role(run, "Array of four", "评委")     # stored name shorter
        self.assertEqual(self.name_of(run, 1, 101), "评委")
        self.assertEqual(self.name_of(run, 1, 102), "评委")  # both roles of a stereo device
        self.set_role(run, "Nothing", "X")               # no device: nothing changes
        self.assertEqual(self.name_of(run, 0), "主席")
        self.assertEqual(self.name_of(run, 1, 102), "评委")

    def test_03_with_an_empty_name_takes_the_first_device(self):
        run = Run(self, route={"Mic": mono("R")}).start()
        self.set_role(run, b"", "主讲")
        self.assertEqual(self.name_of(run, 0), "主讲")

    def test_commands_during_start_up_wait_for_the_devices(self):
        # The device takes a while to open; a role sent as soon as the pipes are connected
        # must land on it, not on the still empty table.
        run = Run(self, devices="Mic=slow", route={"Mic": mono("R")}).start(0)
        run.front.set_role("Mic", "Early")
        run.settle()
        self.assertEqual(self.name_of(run, 0), "Early")

    def test_unknown_commands_are_ignored(self):
        run = Run(self, route={"Mic": mono("R")}).start()
        for command in (b"05", b"10", b"0\xff", b"\x00\x00", b"01"):
            run.send(command)
        run.wait_output("HotWord Update")
        self.assertEqual(self.name_of(run, 0), "R")
        self.assertTrue(run.alive())
        self.assertIn("receive msg 05", run.output())
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)

    def test_02_reopens_the_devices_from_the_settings(self):
        run = Run(self, devices="Mic;Array",
                  route={"Mic": mono("R"), "Array": stereo("L", "R2")}).start(2)
        self.set_role(run, "Mic", "Chair")
        Run.write_ini(run.route_path, {"Mic": mono("R9"), "Array": {"声道类型": "0"}})
        run.send(b"02")
        run.settle()
        self.assertIn("test device 1: closed", run.output())
        self.assertEqual(run.output().count("test device 0 [Mic]: opened"), 2)
        self.assertEqual(self.name_of(run, 0), "R9")
        self.assertEqual(run.output().count("test device 1 [Array]: opened"), 1)
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)


class ExitTest(unittest.TestCase):

    def test_00_closes_the_devices_and_exits_with_1(self):
        run = Run(self).start()
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)
        out = run.output()
        self.assertIn("Asr close by 00", out)
        self.assertIn("test device 0: closed", out)

    def test_closed_result_pipe_exits_with_0_at_the_next_result(self):
        run = Run(self).start()
        run.front.close_result()
        run.control("error", -4, "ignored")  # failed error lines are ignored
        run.result(0, 100, 0, "", '{"t":0}')
        self.assertEqual(run.exit_code(), 0)
        out = run.output()
        self.assertIn("管道没有写入", out)
        self.assertIn("test device 0: closed", out)
        self.assertIn("Asr close", out)

    def test_closed_message_pipe_exits_with_1(self):
        run = Run(self).start()
        run.front.close_message()
        self.assertEqual(run.exit_code(), 1)
        self.assertIn("msg cannot read", run.output())

    def test_03_cut_short_is_a_failed_read(self):
        cases = [
            b"03" + struct.pack("<H", 300) + b"Mic",
            b"03" + struct.pack("<H", 3) + b"Mic" + b"\x05",
            b"03" + struct.pack("<H", 3) + b"Mic" + struct.pack("<H", 9) + b"Role",
            b"0",
        ]
        for data in cases:
            run = Run(self).start()
            run.send(data)
            run.front.close_message()
            self.assertEqual(run.exit_code(), 1, data)
            self.assertIn("msg cannot read", run.output())
            self.assertNotIn("\nrole name: ", run.output())

    def test_console_key_and_signals_exit_with_1(self):
        for how in ("line", signal.SIGTERM, signal.SIGINT):
            run = Run(self).start()
            if how == "line":
                run.front.proc.stdin.write(b"\n")
                run.front.proc.stdin.flush()
            else:
                run.front.proc.send_signal(how)
            self.assertEqual(run.exit_code(), 1, how)
            self.assertTrue(run.output().endswith("服务退出"), run.output()[-200:])

    def test_end_of_console_input_keeps_serving(self):
        run = Run(self, route={"Mic": mono("R")}, stdin_eof=True).start()
        run.result(0, 100, 0, "", '{"t":0}')
        self.assertTrue(run.line().startswith(b'{"name":"R"'))
        self.assertTrue(run.alive())
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)

    def test_no_microphone(self):
        run = Run(self, devices="").start(0)
        self.assertEqual(run.line(), NO_MICROPHONE)
        self.assertEqual(run.exit_code(), 0)
        self.assertIn("音频采集设备数量：0", run.output())

    def test_bad_command_lines_are_refused(self):
        cases = [
            ["a/b", "msg", "AddIn"],
            ["res", "..", "AddIn"],
            ["res", "\\\\.\\pipe\\..\\x", "AddIn"],
            ["", "msg", "AddIn"],
            ["res", "msg"],
        ]
        for args in cases:
            run = Run(self, args=args)
            run.front.spawn()
            self.assertEqual(run.exit_code(), 1, args)
            self.assertRegex(run.errors(), "pipe name|usage", args)
            self.assertFalse(os.path.exists(run.state), args)  # refused before anything
        # What was wrong is named.
        for args, says in ((["--bogus", "msg", "AddIn"], "unknown option --bogus"),
                           (["res", "msg"], "2 of its 3 arguments given")):
            run = Run(self, args=args)
            run.front.spawn()
            self.assertEqual(run.exit_code(), 1, args)
            self.assertIn(says, run.errors())
            self.assertIn("usage: ", run.errors())

    def test_help_prints_the_usage_and_exits_0(self):
        for flag in ("--help", "-h"):
            run = Run(self, args=[flag])
            run.front.spawn()
            self.assertEqual(run.exit_code(), 0, flag)
            self.assertTrue(run.output().startswith("usage: "), run.output())
            self.assertIn("RESULT_PIPE MESSAGE_PIPE START_BY", run.output())
            self.assertEqual(run.errors(), "")
            self.assertFalse(os.path.exists(run.state), flag)


class StartUpTest(unittest.TestCase):

    def test_start_by_kinds_and_device_limits(self):
        route = {"A": mono("RA"), "B": mono("RB"), "C": mono("RC")}
        # (start_by, client kind, devices opened, message)
        cases = [
            ("AddIn", 1, 3, "插件启动"),
            ("AddIn", 2, 1, "插件启动"),
            ("Spirit", 1, 1, "小助手启动"),
            ("Subtitle", 3, 1, "字幕启动"),
            ("addin", 2, 3, None),
            ("Other", 1, 3, None),
        ]
        for start_by, kind, opened, message in cases:
            # Client kind 2 starts the serial speaker-id reader: keep it off real ports.
            settings = dict(route, 当前客户端设置={"当前客户端种类": str(kind)},
                            串口设置={"串口索引": "/dev/null/no-serial-port"})
            run = Run(self, devices="A;B;C", start_by=start_by, route=settings).start(opened)
            out = run.output()
            self.assertEqual(out.count(": opened"), opened, (start_by, kind))
            self.assertIn("音频采集设备数量：%d" % opened, out)
            for text in ("插件启动", "小助手启动", "字幕启动"):
                self.assertEqual(text in out, text == message, (start_by, text))
            self.assertIn("startBy %s pipeName %s" % (start_by, run.front.result_path), out)

    def test_device_types_and_roles_reach_the_devices(self):
        run = Run(self, devices="Mic;Array;Spare",
                  route={"Mic": mono("R1"), "Array": stereo("L", "R"), **engine(2),
                         "Ip地址和端口": {"汀络Ip": "10.1.2.3", "汀络端口": "12001"}}).start(2)
        out = run.output()
        self.assertIn("test device 0 [Mic]: opened type 3 roles [R1] server 10.1.2.3:12001", out)
        self.assertIn("test device 1 [Array]: opened type 4 roles [L$R] server 10.1.2.3:12001",
                      out)
        self.assertNotIn("test device 2 [Spare]: opened", out)  # 声道类型 0 by default
        with open(run.route_path, "rb") as f:
            self.assertIn(gbk("[Spare]\r\n声道类型=0\r\n单声道角色=角色3\r\n"), f.read())
        logs = glob.glob(os.path.join(run.state, "Sonivex", "log", "AsrLog*"))
        self.assertEqual(len(logs), 1)
        with open(logs[0], "rb") as f:
            self.assertRegex(f.read().decode("utf-8"), r"\d+ Array open")

    def test_failed_device_stops_the_opening(self):
        run = Run(self, devices="Bad=fail;Good",
                  route={"Bad": mono("R1"), "Good": mono("R2")}).start()
        self.assertEqual(run.line(), OPEN_FAILED)
        out = run.output()
        self.assertIn("llHandle[0]=0 ", out)
        self.assertNotIn("[Good]: opened", out)
        self.assertTrue(run.alive())
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)

    def test_more_than_16_devices_are_refused(self):
        names = ["M%02d" % i for i in range(18)]
        run = Run(self, devices=";".join(names),
                  route={n: mono("R" + n) for n in names}).start(16)
        out = run.output()
        self.assertEqual(out.count(": opened"), 16)
        self.assertIn("device 16 (M16) and the ones after it are not opened", out)
        run.result(15, 100, 0, "", '{"t":0}')
        self.assertTrue(run.line().startswith(b'{"name":"RM15"'))

    def test_waits_for_the_pipes(self):
        run = Run(self, route={"Mic": mono("R")})
        run.front.spawn()
        run.wait_output("正在等待服务端管道！", 2)
        # The pipes waited for are named once, before the first wait.
        named = "等待的管道: 消息管道 %s, 结果管道 %s\n正在等待服务端管道！\n" % (
            run.front.message_path, run.front.result_path)
        self.assertEqual(run.output().count("等待的管道"), 1, run.output())
        self.assertIn(named, run.output())
        run.front.make_pipes()
        self.assertTrue(run.front.connect(timeout=TIMEOUT))
        run.wait_output("最小音量")
        run.result(0, 100, 0, "", '{"t":0}')
        self.assertTrue(run.line().startswith(b'{"name":"R"'))


def write_wav(path, samples):
    """A 16 kHz 16-bit mono WAV file of the given samples."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


class PipelineTest(unittest.TestCase):
    """The real capture pipeline: file devices (SONIVEX_AUDIO_DEVICES), the engines' rings,
    volume gate and MP3 recordings, with test engines (SONIVEX_TEST_ENGINE) in place of a
    recogniser."""

    def run_file(self, samples, options, route, results_every):
        tmp = tempfile.mkdtemp(prefix="sonivex_audio.")
        self.addCleanup(shutil.rmtree, tmp, True)
        wav = os.path.join(tmp, "mic.wav")
        write_wav(wav, samples)
        return Run(self, devices=None, route=route,
                   extra_env={"SONIVEX_AUDIO_DEVICES": "Mic=file:%s,%s" % (wav, options),
                        "SONIVEX_TEST_ENGINE": str(results_every)})

    def test_a_capture_device_that_closes_ends_the_service_with_1(self):
        # Two seconds of a tone, then the device reports that it has closed.
        tone = [int(8000 * math.sin(i * 0.1)) for i in range(32000)]
        run = self.run_file(tone, "speed=1,eof=close", {"Mic": mono("R"), **engine(2)}, 0)
        run.start(0)
        self.assertEqual(run.line(), error_line("音频采集错误,请检查麦克风。", -8))
        self.assertEqual(run.exit_code(), 1)
        self.assertIn("关闭录音设备", run.output())
        # What was encoded before the end is on disk.
        recordings = glob.glob(os.path.join(run.settings, "Sound", "AddInSound", "*-R.mp3"))
        self.assertEqual(len(recordings), 1)
        self.assertGreater(os.path.getsize(recordings[0]), 0)

    def test_results_carry_the_recording_and_quiet_chunks_are_silenced(self):
        # Two seconds of noise peaking at 40, under the device's minimum volume of 50, then
        # two seconds of a tone; one result for every 256 ms chunk.
        quiet = [(i * 7919) % 81 - 40 for i in range(32000)]
        loud = [int(8000 * math.sin(i * 0.1)) for i in range(32000)]
        route = {"Mic": dict(mono("R"), 麦克风最小音量="50"), **engine(2)}
        run = self.run_file(quiet + loud, "speed=1,eof=silence", route, 1).start()
        results, too_quiet = {}, 0
        while len(results) < 15:
            fields = json.loads(run.line().decode("gbk"))
            if fields["msgType"] == "error":
                self.assertEqual(fields, {"errorMsg": "说话声音太小", "errorCode": "-4",
                                          "msgType": "error"})
                too_quiet += 1
            else:
                results[fields["chunk"]] = fields
        # Chunks 1 to 7 lie wholly in the noise: silenced before the engine, each reported.
        self.assertEqual([results[c]["peak"] for c in range(1, 8)], [0] * 7)
        self.assertEqual(too_quiet, 7)
        self.assertGreater(min(results[c]["peak"] for c in range(9, 16)), 7000)
        path = results[1]["soundPath"]
        self.assertRegex(path, re.escape(os.path.join(run.settings, "Sound", "AddInSound", ""))
                         + r"\d{4}(-\d\d){5}-R\.mp3$")
        self.assertEqual({(r["name"], r["asrType"], r["soundPath"]) for r in results.values()},
                         {("R", "2", path)})
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)
        self.assertGreater(os.path.getsize(path), 0)


class FrontEndTest(unittest.TestCase):
    """The stand-in front end as a program, the way the README runs it."""

    def run_front_end(self, devices, commands=(), stdin=b"", script=None,
                      sonivex=("--sonivex", SONIVEX), path=None):
        tmp = tempfile.mkdtemp(prefix="sonivex_front.")
        self.addCleanup(shutil.rmtree, tmp, True)
        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "LANG", "LC_ALL") or k.endswith("SAN_OPTIONS")}
        env.update(HOME=tmp, XDG_DOCUMENTS_DIR=os.path.join(tmp, "docs"),
                   XDG_STATE_HOME=os.path.join(tmp, "state"), SONIVEX_TEST_DEVICES=devices)
        if path is not None:
            env["PATH"] = path
        script = script or os.path.join(sys.argv[2], "sonivex_frontend.py")
        done = subprocess.run(["/usr/bin/python3", script] + list(sonivex) +
                              ["--pipe-dir", tmp] + list(commands), input=stdin, env=env,
                              capture_output=True, timeout=TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def checkout_copy(self, with_release_build):
        """The front end copied into a checkout of its own, with or without a release build
        whose Sonivex starts the program under test; returns the script's path."""
        root = tempfile.mkdtemp(prefix="sonivex_checkout.")
        self.addCleanup(shutil.rmtree, root, True)
        folder = os.path.join(root, "standins", "frontend")
        os.makedirs(folder)
        script = os.path.join(folder, "sonivex_frontend.py")
        shutil.copy(os.path.join(sys.argv[2], "sonivex_frontend.py"), script)
        if with_release_build:
            main = os.path.join(root, "build", "release", "service", "main")
            os.makedirs(main)
            with open(os.path.join(main, "Sonivex"), "w") as f:
                f.write('#!/bin/sh\nexec "%s" "$@"\n' % os.path.abspath(SONIVEX))
            os.chmod(os.path.join(main, "Sonivex"), 0o755)
        return script

    def test_prints_lines_in_utf8_and_returns_the_exit_code(self):
        code, out, err = self.run_front_end("")
        self.assertEqual(code, 0)
        self.assertIn('{"errorMsg":"没有检测到麦克风，请插入麦克风。","errorCode":"-5",'
                      '"msgType":"error"}\n', out)
        self.assertNotIn("malformed", err)

    def test_sends_commands_from_arguments_or_standard_input(self):
        for commands, stdin in (((["03 Mic Chair", "01", "00"]), b""),
                                ((), b"03 Mic Chair\n01\n00\n")):
            code, out, err = self.run_front_end("Mic", commands, stdin)
            self.assertEqual(code, 1)
            self.assertIn("role name: Chair", out)
            self.assertIn("HotWord Update", out)
            self.assertIn("Asr close by 00", out)
            self.assertIn("Sonivex exited with code 1", err)

    def test_starts_the_release_build_of_its_checkout_when_no_program_is_named(self):
        script = self.checkout_copy(with_release_build=True)
        code, out, err = self.run_front_end("", script=script, sonivex=(), path="/usr/bin:/bin")
        self.assertEqual(code, 0, err)
        self.assertIn('"errorCode":"-5"', out)

    def test_says_plainly_when_there_is_no_sonivex_to_start(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-folder", "Sonivex")
        script = self.checkout_copy(with_release_build=False)
        for sonivex, says in (((), "build/release/service/main/Sonivex does not exist"),
                              (("--sonivex", missing), missing + " does not exist"),
                              (("--sonivex", "/dev/null"), "/dev/null is not an executable")):
            code, out, err = self.run_front_end("", script=script, sonivex=sonivex,
                                                path="/usr/bin:/bin")
            self.assertEqual(code, 2, err)
            self.assertIn(says, err)
            self.assertNotIn("Traceback", err)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])

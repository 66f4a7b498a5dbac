#!/usr/bin/python3
"""Black-box tests of Sonivex's serial speaker ids (client kind 2).

Usage: test_sonivex_serial.py SONIVEX FRONTEND_DIR [TestClass ...]

The serial port is a pty: the service opens the slave by its path (串口索引), the test
writes the frames a speaker-id device would send to the master. Everything else runs as in
test_sonivex_service.py, whose Run class this borrows.
"""

import fcntl
import json
import os
import shutil
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# (takes SONIVEX from sys.argv)
from test_sonivex_service import TIMEOUT, Run, engine, mono, write_wav  # noqa: E402


class SerialTest(unittest.TestCase):
    """Client kind 2: speaker ids from a serial port, here a pty whose master the test
    writes frames to."""

    def serial_port(self):
        master, slave = os.openpty()
        path = os.ttyname(slave)
        os.close(slave)
        self.addCleanup(os.close, master)
        return master, path

    @staticmethod
    def route(port, devices, **serial):
        return dict(devices, 当前客户端设置={"当前客户端种类": "2"},
                    串口设置=dict(serial, 串口索引=port))

    @staticmethod
    def frame(high, low):
        """11 bytes 01 02 ... 0b with the id's bytes at positions 2 and 6."""
        data = bytearray(range(1, 12))
        data[1], data[5] = high, low
        return bytes(data)

    @staticmethod
    def name_of(run, index, channel=100):
        # "-": the speaker id the device holds, as a real engine reports it.
        run.control("result", index, channel, "-", "/s.mp3", '{"t":0}')
        return json.loads(run.line().decode("gbk"))["name"]

    def test_a_port_another_program_holds_is_named_as_in_use(self):
        # Another program has the line for itself alone, as a serial terminal would; the
        # service runs a file microphone on engine 0 (the stand-in speech SDK).
        master, port = self.serial_port()
        holder = os.open(port, os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(lambda: holder is None or os.close(holder))
        fcntl.ioctl(holder, termios.TIOCEXCL)
        tmp = tempfile.mkdtemp(prefix="sonivex_serial.")
        self.addCleanup(shutil.rmtree, tmp, True)
        wav = os.path.join(tmp, "mic.wav")
        write_wav(wav, [0] * 16000)
        run = Run(self, devices=None,
                  route=self.route(port, {"Mic": mono("R"), **engine(0)}),
                  extra_env={"SONIVEX_AUDIO_DEVICES": "Mic=file:%s,eof=silence" % wav,
                             "SONIVEX_XUNFEI_APP_ID": "12345678",
                             "MSC_STANDIN_APPID": "12345678"}).start()
        in_use = "%s is in use by another program" % port
        opened = "serial port %s opened" % port
        deadline = time.monotonic() + TIMEOUT
        while in_use not in run.output() and opened not in run.output():
            self.assertLess(time.monotonic(), deadline, run.output())
            time.sleep(0.02)
        out = run.output()
        self.assertIn("Open %s failed .....\n%s\n" % (port, in_use), out)
        self.assertNotIn(opened, out)
        self.assertNotIn("GetCommState", out)
        # Once the other program lets go, a retry takes the port.
        fcntl.ioctl(holder, termios.TIOCNXCL)
        os.close(holder)
        holder = None
        run.wait_output(opened)
        os.write(master, self.frame(0x02, 0x06))
        run.wait_output("currrentId 00000206")
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)

    def test_the_first_devices_lines_carry_the_speakers_name(self):
        master, port = self.serial_port()
        # Two devices (a start by another program has no device limit); ids go to the first.
        run = Run(self, devices="Mic;Desk", start_by="Other",
                  route=self.route(port, {"Mic": mono("R1"), "Desk": mono("R2")}),
                  speakers={"0206": "张三", "129A": "李四"}).start(2)
        run.wait_output("serial port %s opened" % port)
        self.assertIn("串口设置：串口名称 %s 波特率9600,标志位26" % port, run.output())
        self.assertEqual(self.name_of(run, 0), "R1")  # no id yet: id 0, no name for 0000

        os.write(master, self.frame(0x02, 0x06))
        run.wait_output("test device 0: speaker id 0206")
        self.assertEqual(self.name_of(run, 0), "张三")
        self.assertEqual(self.name_of(run, 1), "R2")
        self.assertIn("01 02 03 04 05 06 07 08 09 0a 0b \ncurrrentId 00000206 \n", run.output())

        # An id without a name is read and dropped; the one after it applies.
        os.write(master, self.frame(0x09, 0x99) + self.frame(0x12, 0x9A))
        run.wait_output("test device 0: speaker id 129A")
        self.assertEqual(self.name_of(run, 0), "李四")
        out = run.output()
        self.assertIn("currrentId 00000999", out)
        self.assertNotIn("speaker id 0999", out)

        # The restarted first device carries the last id read, until the next frame.
        run.send(b"02")
        run.settle()
        self.assertEqual(self.name_of(run, 0), "李四")
        self.assertEqual(self.name_of(run, 1), "R2")
        os.write(master, self.frame(0x02, 0x06))
        run.wait_output("test device 0: speaker id 0206", 2)
        self.assertEqual(self.name_of(run, 0), "张三")
        run.send(b"00")
        self.assertEqual(run.exit_code(), 1)

    def test_settings_the_reader_cannot_use_leave_the_service_running(self):
        _, port = self.serial_port()
        run = Run(self, route=self.route(port, {"Mic": mono("R")}, 麦克风标志位="2C"),
                  speakers={"0206": "张三"}).start()
        run.wait_output('serial speaker-id reader not started: 麦克风标志位 "2C"')
        self.assertNotIn("serial port %s opened" % port, run.output())
        self.assertEqual(self.name_of(run, 0), "R")
        self.assertTrue(run.alive())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])

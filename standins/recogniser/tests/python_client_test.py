#!/usr/bin/python3
"""An independent client for the stand-in recogniser program.

Usage: python_client_test.py <recogniser-standin> <proto folder> <output folder>

Generates Python classes from the schemas with protoc, starts the program on a free port,
sends freetalk requests framed by hand and decodes the replies with python3-protobuf: the
first is answered with the scripted error (--reply inner-error:7), the second with the
recognised text. Then stops the program with SIGTERM and expects a clean exit.
"""
import os
import signal
import socket
import struct
import subprocess
import sys


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            fail("connection closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def main():
    program, proto_dir, out_dir = sys.argv[1:4]
    os.makedirs(out_dir, exist_ok=True)
    protos = ["nimbrel_protocol_lite.proto", "qalvo_protocol.proto", "capbility_asr.proto"]
    subprocess.run(["protoc", "-I" + proto_dir, "--python_out=" + out_dir] + protos, check=True)
    sys.path.insert(0, out_dir)
    import capbility_asr_pb2
    import nimbrel_protocol_lite_pb2
    import qalvo_protocol_pb2

    server = subprocess.Popen([program, "--port", "0", "--reply", "inner-error:7"],
                              stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline().strip()
        prefix = "listening on 127.0.0.1:"
        if not line.startswith(prefix):
            fail("unexpected first line %r" % line)
        port = int(line[len(prefix):])

        inner = qalvo_protocol_pb2.QalvoRequestMessage()
        inner.identify = "py_1,task=recognise"
        inner.cap_name = "asr.cloud.freetalk"
        inner.data = b"\x00\x01" * 12000  # 24000 bytes: 0.75 s at 16 kHz 16-bit
        inner.data_len = len(inner.data)
        inner.task_config = "audio_format=pcm16k16bit"
        inner.chunk_no = -1
        inner_bytes = inner.SerializeToString()

        header = nimbrel_protocol_lite_pb2.MessageHeader()
        header.message_type = nimbrel_protocol_lite_pb2.MessageHeader.QalvoRecogRequest
        header.name = "CapbilityAccessMessage"
        access = header.Extensions[capbility_asr_pb2.capbility_access_message]
        access.capkey = "asr.cloud.freetalk"
        access.identify = inner.identify
        access.property = "chinese_16k_common,need_nlu=no"
        access.sdk_version = "3.5"
        access.chunk_no = -1
        access.udid_type = 0
        access.udid = "0:5254001A2B3C"
        access.data = inner_bytes
        access.data_len = len(inner_bytes)
        body = header.SerializeToString()

        def exchange(sock):
            sock.sendall(struct.pack(">I", len(body)) + body)
            (length,) = struct.unpack(">I", read_exact(sock, 4))
            reply = nimbrel_protocol_lite_pb2.MessageHeader()
            reply.ParseFromString(read_exact(sock, length))
            answer = reply.Extensions[capbility_asr_pb2.capbility_access_response_message]
            if answer.error_no != 0:
                fail("access error %d: %s" % (answer.error_no, answer.error_desc))
            response = qalvo_protocol_pb2.QalvoResponseMessage()
            response.ParseFromString(answer.data[: answer.data_len])
            return response

        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            scripted = exchange(sock)
            response = exchange(sock)
        if scripted.error_no != 7:
            fail("scripted reply has error_no %d" % scripted.error_no)
        if response.error_no != 0:
            fail("second reply has error_no %d" % response.error_no)
        if response.identify != inner.identify:
            fail("identify %r" % response.identify)
        if response.nEngineType != qalvo_protocol_pb2.QalvoResponseMessage.QALVO_ENGINE_FREETALK:
            fail("engine type %d" % response.nEngineType)
        if not response.recog_status & 0x2:
            fail("no result ready (status %#x)" % response.recog_status)
        text = response.sFreetalkResult.pSegmentList[0].pSentenceResults[0].pszText
        if text != "第1段 语音 0.75 秒":
            fail("text %r" % text)
        print("recognised: " + text)
    finally:
        server.send_signal(signal.SIGTERM)
        try:
            code = server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            server.kill()
            fail("server did not stop on SIGTERM")
    if code != 0:
        fail("server exit code %d" % code)
    print("PASS")


if __name__ == "__main__":
    main()

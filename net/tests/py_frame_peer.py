#!/usr/bin/python3
"""An independent frame peer for the transport's tests.

Generates Python classes for wire_test.proto with protoc into a scratch folder, listens on
a free loopback port (printed on the first line of standard output), serves one connection
and answers every request frame:
  name "empty"  -> a frame of length 0
  anything else -> Probe(name="py:" + name, body=reversed body, seq=seq + 1)
It exits when the client closes the connection.
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def main():
    proto_dir = sys.argv[1]
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(["protoc", "-I", proto_dir, "--python_out=" + out,
                        os.path.join(proto_dir, "wire_test.proto")], check=True)
        sys.path.insert(0, out)
        import wire_test_pb2  # noqa: E402

        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        print(srv.getsockname()[1], flush=True)
        conn, _ = srv.accept()
        while True:
            head = read_exactly(conn, 4)
            if head is None:
                break
            (length,) = struct.unpack(">I", head)
            body = read_exactly(conn, length)
            if body is None:
                break
            request = wire_test_pb2.Probe()
            request.ParseFromString(body)
            if not request.IsInitialized():
                sys.exit("request without its required name")
            if request.name == "empty":
                conn.sendall(struct.pack(">I", 0))
                continue
            reply = wire_test_pb2.Probe(name="py:" + request.name, body=request.body[::-1],
                                        seq=request.seq + 1)
            data = reply.SerializeToString()
            conn.sendall(struct.pack(">I", len(data)) + data)
        conn.close()
        srv.close()


if __name__ == "__main__":
    main()

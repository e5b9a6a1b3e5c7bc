#!/usr/bin/env python3
"""A table server for tests of the remote-table client (standard library only).

Usage: table_server.py FOLDER LOG_FILE [options]

Listens on 127.0.0.1, port 0, prints "PORT <n>" and serves the table files of
FOLDER: a request's table path names the file by its last component (after
the last "\\" or "/"). A file that begins with the table-file magic has its
declarations in its header (16 bytes and the text); its records follow.

Options (the record layout is not parsed here; the test says what it is):
  --record-size N        bytes per record (required)
  --codes TEXT           code fields sent after the declarations ("\\n" between)
  --field NAME=OFF:SIZE:TYPE
                         a field for LEBINDICE, LBSOMA, LECAMPOACHADO and
                         ACHACAMPOGENERICO: TYPE i (32-bit integer), d (double),
                         s (length-prefixed text) or t (fixed text)
  --canned OP=TEXT       the reply value of any operation (FAZQUERY,
                         FAZQUERYSOBREQUERY and ORDENARAPIDO answer "ALB"
                         without one; "\\xNN" escapes allowed)
  --pack-over N          replies whose value is longer than N go packed (-1: never)
Fault switches:
  --close-after N        close the connection after answering N requests
  --split N              send packed replies in N parts ...
  --pause-ms M           ... with M ms between the parts
  --bad-crc, --bad-packed-length, --bad-unpacked-length
                         damage the header of packed replies
  --answer TEXT          answer every request but VVARIAVEIS and RREGISTROS
                         with TEXT ("ALB", "TRY", ...)
  --short N              cut N bytes off every reply value of records and blocks
  --out-of-range         record numbers of LEBLOCO and LEBINDICE replies past the end
  --silent-after N       read but never answer after N requests

Each request is logged as one line: the packed flag (0/1), the check flag (1
when a packed request's check value and lengths are right) and the request
text in hexadecimal. The packing is written from the message layout alone.
"""
import argparse
import os
import socket
import struct
import sys
import time
import zlib

MAGIC = bytes([0x4C, 0x42, 0x37, 0x01, 0x07, 0x05, 0x08, 0x01])
SEP = b"\xa7"
# Arguments after the path; the last one may hold any bytes.
ARG_COUNTS = {
    "INSERE": 3, "GRAVASERVIDOR": 4, "LESERVIDOR": 3, "LEBLOCO": 3, "LEBINDICE": 3,
    "LBSOMA": 3, "APAGA": 3, "SIGN": 4, "FAZQUERY": 3, "FAZQUERYSOBREQUERY": 4,
    "ORDENARAPIDO": 4, "ACHACAMPOGENERICO": 5, "LECAMPOACHADO": 4,
    "MONTAINDICEPORCODIGOSTOTAL": 2, "VVARIAVEIS": 0, "RREGISTROS": 0,
}
EMPTY_PARENTHESES = {"VVARIAVEIS", "RREGISTROS", "ACHACAMPOGENERICO", "LECAMPOACHADO"}


def check_value(data):
    if not data:
        return 0
    x = 0
    for b in data:
        x ^= b
    return x ^ 0xFF


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


class Table:
    def __init__(self, path, record_size):
        self.path = path
        self.size = record_size
        data = open(path, "rb").read() if os.path.exists(path) else b""
        self.header = 0
        self.declarations = b""
        if data[:8] == MAGIC and len(data) >= 16:
            (length,) = struct.unpack_from("<I", data, 12)
            self.declarations = data[16:16 + length]
            self.header = 16 + length

    def data(self):
        return open(self.path, "rb").read()

    def count(self):
        return max(0, (os.path.getsize(self.path) - self.header) // self.size)

    def record(self, n):
        if n < 0 or n >= self.count():
            return None
        with open(self.path, "rb") as f:
            f.seek(self.header + n * self.size)
            return f.read(self.size)

    def write(self, n, data):
        data = data[:self.size].ljust(self.size, b"\0")
        with open(self.path, "r+b") as f:
            f.seek(self.header + n * self.size)
            f.write(data)

    def delete(self, n):
        whole = self.data()
        start = self.header + n * self.size
        open(self.path, "wb").write(whole[:start] + whole[start + self.size:])


class Field:
    def __init__(self, spec):
        name, rest = spec.split("=", 1)
        offset, size, kind = rest.split(":")
        self.name, self.offset, self.size, self.kind = name.upper(), int(offset), int(size), kind

    def bytes_of(self, record):
        return record[self.offset:self.offset + self.size]

    def text_of(self, record):
        raw = self.bytes_of(record)
        if self.kind == "i":
            return str(struct.unpack("<i", raw)[0])
        if self.kind == "d":
            value = struct.unpack("<d", raw)[0]
            return repr(value).rstrip("0").rstrip(".") if value != int(value) else str(int(value))
        if self.kind == "s":
            return raw[1:1 + raw[0]].decode("latin-1")
        return raw.rstrip(b"\0 ").decode("latin-1")

    def number_of(self, record):
        raw = self.bytes_of(record)
        if self.kind == "i":
            return struct.unpack("<i", raw)[0]
        if self.kind == "d":
            return struct.unpack("<d", raw)[0]
        try:
            return float(self.text_of(record).replace(",", "."))
        except ValueError:
            return 0.0


class Server:
    def __init__(self, options, log):
        self.o = options
        self.log = log
        self.fields = {f.name: f for f in (Field(s) for s in options.field)}
        self.canned = dict((c.split("=", 1)[0], unescape(c.split("=", 1)[1])) for c in options.canned)
        self.answered = 0

    def table(self, path):
        name = path.decode("latin-1").replace("/", "\\").split("\\")[-1]
        return Table(os.path.join(self.o.folder, name), self.o.record_size)

    def value(self, op, table, args):
        o = self.o
        if o.answer is not None and op not in ("VVARIAVEIS", "RREGISTROS"):
            return o.answer.encode("latin-1")
        if op in self.canned:
            return self.canned[op]
        if op == "VVARIAVEIS":
            codes = unescape(o.codes) if o.codes else b""
            return table.declarations + (SEP + codes if codes else b"")
        if op == "RREGISTROS":
            return str(table.count()).encode()
        if op == "LESERVIDOR":
            record = table.record(int(args[2] or b"-1"))
            return b"ALB" if record is None else record[:len(record) - o.short]
        if op in ("LEBLOCO", "LEBINDICE"):
            field = self.fields.get(args[0].decode("latin-1").upper()) if op == "LEBINDICE" else None
            if op == "LEBINDICE" and field is None:
                return b"ALB"
            raw = args[2]
            numbers = [struct.unpack_from("<i", raw, i)[0] for i in range(0, len(raw) - 3, 4)]
            if not numbers and op == "LEBINDICE":
                numbers = list(range(table.count()))
            out = b""
            for n in numbers:
                record = table.record(n)
                if record is None:
                    return b"ALB"
                shown = n + table.count() if o.out_of_range else n
                out += struct.pack("<i", shown) + (field.bytes_of(record) if field else record)
            return out[:len(out) - o.short]
        if op == "LBSOMA":
            field = self.fields.get(args[0].decode("latin-1").upper())
            if field is None:
                return b"ALB"
            raw = args[2]
            numbers = [struct.unpack_from("<i", raw, i)[0] for i in range(0, len(raw) - 3, 4)]
            if not numbers:
                numbers = list(range(table.count()))
            total = sum(field.number_of(table.record(n)) for n in numbers if table.record(n) is not None)
            return repr(float(total)).encode()
        if op == "GRAVASERVIDOR":
            n = int(args[2] or b"-1")
            if n < 0 or n >= table.count():
                return b"NO"
            table.write(n, args[3])
            return b"OK"
        if op == "INSERE":
            table.write(table.count(), args[2])
            return b"OK"
        if op == "APAGA":
            n = int(args[2] or b"-1")
            if n < 0 or n >= table.count():
                return b"NO"
            table.delete(n)
            return b"OK"
        if op == "LECAMPOACHADO":
            key = self.fields.get(args[0].decode("latin-1").upper())
            result = self.fields.get(args[1].decode("latin-1").upper())
            if key is None or result is None:
                return b"ALB"
            wanted = args[2].decode("latin-1")
            for n in range(table.count()):
                record = table.record(n)
                if key.text_of(record) == wanted:
                    return result.text_of(record).encode("latin-1")
            return b"ALB"
        if op == "ACHACAMPOGENERICO":
            field = self.fields.get(args[1].decode("latin-1").upper())
            if field is None:
                return b"-1"
            start, step = int(args[0] or b"0"), int(args[4] or b"1")
            n = start
            while 0 <= n < table.count():
                if field.text_of(table.record(n)) == args[2].decode("latin-1"):
                    return str(n).encode()
                n += step
            return b"-1"
        if op in ("FAZQUERY", "FAZQUERYSOBREQUERY", "ORDENARAPIDO"):
            return self.canned.get(op, b"ALB")
        if op in ("MONTAINDICEPORCODIGOSTOTAL", "SIGN"):
            return b"OK"
        return b"TRY"

    def reply(self, request):
        text = request[:-1] if request.endswith(b")") else request
        if not text.startswith(b"?LBANCO.") or b"(" not in text:
            return b"TRY"
        op = text[8:text.index(b"(")].decode("latin-1")
        rest = text[text.index(b"(") + 1:]
        count = ARG_COUNTS.get(op, 0)
        parts = rest.split(SEP, count) if count else [rest]
        path, args = parts[0], parts[1:] + [b""] * (count - len(parts) + 1)
        value = self.value(op, self.table(path), args)
        if op in EMPTY_PARENTHESES:
            return b"!LBANCO." + op.encode() + b"()=" + value
        return b"!LBANCO." + op.encode() + b"(" + path + b")=" + value

    def send(self, conn, text):
        o = self.o
        if o.pack_over >= 0 and len(text) > o.pack_over:
            message = pack(text, o.bad_crc, 2000000000 if o.bad_packed_length else None,
                           len(text) + 1 if o.bad_unpacked_length else None)
            parts = max(1, o.split)
            step = max(1, -(-len(message) // parts))
            for i in range(0, len(message), step):
                if i:
                    time.sleep(o.pause_ms / 1000.0)
                conn.sendall(message[i:i + step])
        else:
            conn.sendall(text)


def pack(text, badcrc=False, packed_len=None, unpacked_len=None):
    """A packed message ("!PK=", check value, unpacked length, packed length,
    zlib body); the switches damage the header."""
    body = zlib.compress(text)
    crc = check_value(text) ^ (0x55 if badcrc else 0)
    header = struct.pack("<iii", crc,
                         len(text) if unpacked_len is None else unpacked_len,
                         len(body) if packed_len is None else packed_len)
    return b"!PK=" + header + body


def read_request(conn, partial=False):
    """One request: a whole "!PK=" message, or up to its closing ")". When
    the peer closes first: what came so far with `partial`, else None."""
    data = b""
    while True:
        if data.startswith(b"!PK=") and len(data) >= 16:
            (length,) = struct.unpack("<i", data[12:16])
            if len(data) >= 16 + length:
                return data
        elif len(data) >= 4 and not data.startswith(b"!PK=") and data.endswith(b")"):
            return data
        try:
            piece = conn.recv(65536)
        except OSError:
            piece = b""
        if not piece:
            return data if partial else None
        data += piece


def unpacked_request(log, data):
    packed, crc_ok = 0, 1
    if data.startswith(b"!PK="):
        crc, unpacked, length = struct.unpack("<iii", data[4:16])
        text = zlib.decompress(data[16:16 + length])
        packed = 1
        crc_ok = int(crc == check_value(text) and unpacked == len(text) and length == len(data) - 16)
        data = text
    log.write("%d %d %s\n" % (packed, crc_ok, data.hex()))
    log.flush()
    return data


def listen_local():
    """A listener on 127.0.0.1 at a free port, announced as "PORT <n>"."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    return listener


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("log")
    parser.add_argument("--record-size", type=int, required=True)
    parser.add_argument("--codes", default="")
    parser.add_argument("--field", action="append", default=[])
    parser.add_argument("--canned", action="append", default=[])
    parser.add_argument("--pack-over", type=int, default=1000)
    parser.add_argument("--close-after", type=int, default=-1)
    parser.add_argument("--split", type=int, default=1)
    parser.add_argument("--pause-ms", type=int, default=0)
    parser.add_argument("--bad-crc", action="store_true")
    parser.add_argument("--bad-packed-length", action="store_true")
    parser.add_argument("--bad-unpacked-length", action="store_true")
    parser.add_argument("--answer")
    parser.add_argument("--short", type=int, default=0)
    parser.add_argument("--out-of-range", action="store_true")
    parser.add_argument("--silent-after", type=int, default=-1)
    options = parser.parse_args()
    log = open(options.log, "w", encoding="ascii")
    server = Server(options, log)
    listener = listen_local()
    handled = 0
    while True:
        conn, _ = listener.accept()
        with conn:
            while True:
                data = read_request(conn)
                if data is None:
                    break
                request = unpacked_request(log, data)
                handled += 1
                if 0 <= options.silent_after < handled:
                    continue
                try:
                    server.send(conn, server.reply(request))
                except OSError:
                    break
                if 0 <= options.close_after <= handled:
                    options.close_after = -1
                    break


if __name__ == "__main__":
    sys.exit(main())

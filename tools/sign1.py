#!/usr/bin/python3
"""Stand-in for the record-signing program, for tests (standard library only).

  sign1 sign TABLE RECORD SIZE KEY PASSWORD   signs nothing; checks that the
                                              record can be read from the table
  sign1 test TABLE RECORD SIZE KEY            prints a line of noise, then
                                              "Teste:" and the scrambled answer
  sign1 unscramble HEX                        prints the text hidden in HEX

Every run appends its arguments (a JSON list, argv[1:]) as one line to the
file named by SIGN1_LOG, when set. The test answer is SIGN1_ANSWER ("15|ok"
when unset). Scrambling uses the setting the program uses: the key
SCRAMBLETABLE of section SIGNING in signing.ini beside this program, else the
default table.
"""
import json
import os
import random
import sys

DEFAULT_TABLE = (
    "131626F948033683FE0CCC993DA4DBE40F52888E32AEE7D6EEF7B493974C49D1"
    "10FFBA6EA6D86A6C4F8444F8076DFD211558FABC0417391D86597D1A410E1850"
    "E5B5D3ED388C90789BE3D22FF167C87587D95CDC3C5F95533B427BCF89F63F0B"
    "19A145B381127666B911FBF4BB7363F2C48A2AB87169B0E08BEB720D9408AF77"
    "5A627F517E4E4A5E40E82D1EC39A2965284B809C8DCA4DC9C2D4612E9EBD6FA3"
    "9DC500B2063547A8D51FEF24019833375BACE13A5646DD9122237C853EBE5DC7"
    "E6F0BFA502AA55A9B6437AADD7609F6BDAB131EA2BA0DEE954DF64B7E274F51C"
    "961457CBABD070342CC079FCA7CE27EC20A2CD090A05C6F325928F1B82C13068")


def setting_table():
    """The table of signing.ini ([SIGNING] SCRAMBLETABLE), read as the program
    reads INI files: names without case, the first match wins."""
    path = os.path.join(os.path.dirname(os.path.realpath(sys.argv[0])), "signing.ini")
    section = None
    try:
        lines = open(path, "rb").read().decode("latin-1").splitlines()
    except OSError:
        lines = []
    for line in lines:
        text = line.strip()
        if text.startswith("["):
            if section == "SIGNING":
                break
            section = text[1:text.find("]")].strip().upper() if "]" in text else None
        elif section == "SIGNING" and "=" in text:
            key, value = text.split("=", 1)
            if key.strip().upper() == "SCRAMBLETABLE":
                value = value.strip()
                try:
                    table = bytes.fromhex(value)
                except ValueError:
                    return bytes.fromhex(DEFAULT_TABLE)
                return table if len(value) == 512 else bytes.fromhex(DEFAULT_TABLE)
    return bytes.fromhex(DEFAULT_TABLE)


def scramble(text, t):
    b = [random.randrange(255) for _ in range(256)]
    data = text.encode("latin-1") + b"\0"
    for i, c in enumerate(data):
        j = 2 * i
        b[j + 1] = t[t[j] ^ b[j]] ^ c
    return bytes(b).hex().upper()


def unscramble(hex_text, t):
    b = []
    for i in range(0, min(len(hex_text) // 2, 256)):
        try:
            b.append(int(hex_text[2 * i:2 * i + 2], 16))
        except ValueError:
            b.append(0)
    out = bytearray()
    for j in range(0, len(b) - 1, 2):
        v = b[j + 1] ^ t[t[j] ^ b[j]]
        if v == 0:
            break
        out.append(v)
    return out.decode("latin-1")


def main():
    args = sys.argv[1:]
    log = os.environ.get("SIGN1_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(json.dumps(args) + "\n")
    table = setting_table()
    if args and args[0] == "sign" and len(args) == 6:
        # The table must be free to open while the program signs.
        with open(args[1], "rb") as f:
            f.seek(0, 2)
    elif args and args[0] == "test" and len(args) == 5:
        answer = os.environ.get("SIGN1_ANSWER", "15|ok")
        sys.stdout.write("sign1 test run\nTeste:" + scramble(answer, table) + "\n")
    elif args and args[0] == "unscramble" and len(args) == 2:
        sys.stdout.write(unscramble(args[1], table))
    else:
        sys.stderr.write("usage: sign1 sign|test|unscramble ...\n")
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes the stored netmail messages of the sample node (examples/node/c/FIDO/NETMAIL).

Run it again after changing a message; the demo itself only copies the files it wrote.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NETMAIL = os.path.join(HERE, "node", "c", "FIDO", "NETMAIL")
DATE = b"22 Dec 26  09:30:00"

FILE_ATTACHED, KILL_SENT, LOCAL, HOLD, PRIVATE = 0x0010, 0x0080, 0x0100, 0x0200, 0x0001


def field(text, width):
    data = text.encode("ascii")[: width - 1]
    return data + b"\0" * (width - len(data))


def message(sender, to, subject, orig, dest, attribute, text=b""):
    oz, onet, onode, opoint = orig
    dz, dnet, dnode, dpoint = dest
    header = (field(sender, 36) + field(to, 36) + field(subject, 72) + DATE + b"\0" +
              struct.pack("<13H", 0, dnode, onode, 0, onet, dnet, dz, oz, dpoint, opoint, 0,
                          attribute, 0))
    assert len(header) == 190
    kludges = b"\x01INTL %d:%d/%d %d:%d/%d\r" % (dz, dnet, dnode, oz, onet, onode)
    if dpoint:
        kludges += b"\x01TOPT %d\r" % dpoint
    if opoint:
        kludges += b"\x01FMPT %d\r" % opoint
    kludges += b"\x01MSGID: %d:%d/%d 5a1d%04x\r" % (oz, onet, onode, dnode)
    return header + kludges + text + b"\0"


NODE = (2, 5020, 52, 0)
ATTACH = FILE_ATTACHED | KILL_SENT | LOCAL
MESSAGES = {
    # A tosser's arcmail bundle, larger than the downlink's arcmail limit.
    "1.MSG": message("ArcMail", "SysOp", "C:\\FIDO\\OUT\\0000FFB0.TU0", NODE, (2, 5020, 100, 0),
                     ATTACH),
    # A file-echo file from PASS and its TIC file, for a downlink with a NODE line.
    "2.MSG": message("Allfix", "SysOp", "C:\\FIDO\\PASS\\NODELIST.ZIP C:\\FIDO\\TIC\\AB120001.TIC",
                     NODE, (2, 5020, 100, 0), ATTACH),
    # The same file-echo file for a downlink without a NODE line.
    "3.MSG": message("Allfix", "SysOp", "C:\\FIDO\\PASS\\NODELIST.ZIP", NODE, (2, 5020, 200, 0),
                     ATTACH),
    # A letter with an attached file that stays where it is.
    "4.MSG": message("Allfix", "Ivan Petrov", "C:\\FIDO\\FILES\\README.TXT", NODE,
                     (2, 5020, 200, 0), ATTACH,
                     b"Hello Ivan,\r\rhere is the readme of the new file echo.\r\r--- Allfix\r"),
    # A hold attach: it waits in the hold box until the downlink calls.
    "5.MSG": message("Allfix", "SysOp", "C:\\FIDO\\FILES\\BIGFILE.ARJ", NODE, (2, 5020, 200, 0),
                     ATTACH | HOLD),
    # Plain netmail for a special node with a directory of its own.
    "6.MSG": message("Sysop", "Boris Sidorov", "Schedule", NODE, (2, 5020, 300, 0),
                     PRIVATE | LOCAL, b"Boris, the new schedule is in the file echo.\r"),
    # A downlink asks the robot for help and for its attaches.  (A station that gets attaches
    # in the same scan counts as online while the scan runs, and would be answered next time.)
    "7.MSG": message("Boris Sidorov", "ZELT", "help", (2, 5020, 300, 0), NODE, PRIVATE,
                     b"%HELP\r%VIEW\r"),
}


def main():
    os.makedirs(NETMAIL, exist_ok=True)
    for name, data in MESSAGES.items():
        with open(os.path.join(NETMAIL, name), "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

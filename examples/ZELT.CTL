; ===========================================================================
;  ZELT.CTL - configuration of ZELT, the filebox attach keeper for T-Mail
;  Sample node 2:5020/52.  Lines are "KEYWORD value"; a semicolon starts a
;  comment; case does not matter.  %NAME% in a value is replaced by the
;  environment variable NAME.  ZELT reads the file named on its command
;  line, else the one ZELT_CONFIG names, else ZELT.CTL beside the program.
;  Directories need their drive letter: the mailer reads the lists ZELT writes.
; ===========================================================================

; --- Addresses -------------------------------------------------------------
ADDRESS    2:5020/52            ; main address (required)
AKA        2:5020/52.1 .2       ; further own addresses (up to 10)

; --- Directories (all required; a backslash is added when missing) ---------
NETMAIL    C:\FIDO\NETMAIL\     ; stored netmail (*.MSG)
FILEBOXES  C:\FIDO\BOXES\       ; T-Mail's filebox root
PACKETS    C:\FIDO\PACKETS\     ; repack flags (*.QUE) for the packer
PASS       C:\FIDO\PASS\        ; passthrough file-echo files
NEW        C:\FIDO\NEW\         ; new file-echo files waiting for downlinks
TIC        C:\FIDO\TIC\         ; TIC files
FLAGS      C:\FIDO\FLAGS\       ; T-Mail's flags (busy and online flags)
BASE       C:\FIDO\BASE\        ; ZELT's attach base: a directory of its own
OUTBOUND   C:\FIDO\OUT\         ; outbound arcmail
TMP        C:\FIDO\TMP\         ; scratch files
LOG        C:\FIDO\LOG\ZELT.LOG ; the log file

; --- Whose attaches ZELT takes over ---------------------------------------
; The sender names of the programs that write attach netmail.  A "~" marks
; an arcmail packer; any other name is a file robot (file-echo processor).
ROBOT      Allfix
ROBOT      ~ArcMail

; --- The mailer: T-MAIL (the default: TOBESENT.$$$ lists, flags in FLAGS) or
;     BINKD (flow files in binkd's outbound BSO, .bsy marks beside them)
;MAILER     BINKD
;BSO        C:\FIDO\OUTBOUND\

; --- Keep times and limits -------------------------------------------------
KEEP_FILES 14        ; days a file attach waits before -KILL removes it
KEEP_ARC   7         ; days an arcmail bundle waits (0: as KEEP_FILES)
ARC_SIZE   300       ; bundles over this many thousand bytes are taken over
FREESPACE  100       ; kilobytes that must stay free on the drive of NEW (-SCAN)
SHARE      1         ; seconds to wait before trying a locked file again

; --- Order of new lines in TOBESENT.$$$: NO (at the end), ARC (arcmail
;     before files) or FILE (files before arcmail)
SORT       ARC

; --- Notices about killed attaches, for nodes without a NODE line:
;     NO, ONE (one while the last is still waiting) or ALWAYS (one per attach)
MESSAGE    ONE

; --- Per-node settings:  NODE <address> [-F<days>] [-A<days>] [-S<kbytes>]
;     [-NO|-ONE|-ALWAYS] [-M] [-P<password>] [-K<password>] [<own box directory>]
;     A node with a NODE line gets its files copied into its box (-M adds
;     nothing to that); a directory makes it a special node whose box is
;     that directory, collected from there by the node itself.
;     -P: the robot password of that node (at most 8 characters, any case);
;     its robot requests must carry it as their subject. A point needs a
;     NODE line of its own for a password.
;     -K: the packet password of that link (at most 8 characters), written
;     into the header of every packet made for the node.
NODE       2:5020/100 -F21 -A3 -S1 -ONE -PKEY4ROBO
NODE       2:5020/300 -F30 -ALWAYS C:\FIDO\SPECIAL\

; --- Nodes whose attaches ZELT leaves alone (ALL: every node without a
;     NODE line)
EXCLUDE    2:5020/999

; --- Switches --------------------------------------------------------------
FULLLOG              ; more detail in the log
;NOZONE              ; compare addresses without their zone
;KEEPHEADER          ; keep file names as the subject of packed letters
;DEBUG               ; progress lines in the log
;NOBUSY              ; no busy flag (also turns DEBUG on)
;NOSYNC              ; no flush to disk: faster, but a power cut may lose the last writes

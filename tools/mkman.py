#!/usr/bin/python3
"""Turns a manual page source (docs/man/<Program>.<section>.md) into roff.

    mkman.py SOURCE VERSION OUTPUT     (OUTPUT ending in .gz: compressed,
                                        without a time stamp)

The source is a small, readable subset of Markdown:

    % Program 8 One-line title of the manual
    # NAME                     a section heading
    text lines                 a paragraph (blank lines separate paragraphs)
    * `-a`                     a tagged item: the term on the "* " line ...
      text                     ... and its text on the indented lines below
    ```                        a verbatim block up to the next ```

`code` becomes bold, *words* italic; every other character is printed as
written (backslashes, leading dots and quotes are escaped).
"""
import gzip
import re
import sys


def escape(text: str) -> str:
    return text.replace("\\", "\\e")


def inline(text: str) -> str:
    out = []
    # `code` and *emphasis*; the rest escaped as plain text.
    for piece in re.split(r"(`[^`]+`|\*[^*\s][^*]*\*)", text):
        if piece.startswith("`") and piece.endswith("`") and len(piece) > 1:
            out.append("\\fB" + escape(piece[1:-1]).replace("-", "\\-") + "\\fR")
        elif piece.startswith("*") and piece.endswith("*") and len(piece) > 1:
            out.append("\\fI" + escape(piece[1:-1]) + "\\fR")
        else:
            out.append(escape(piece))
    return "".join(out)


def line_out(text: str) -> str:
    # A roff control character at the start of a text line would be a request.
    return "\\&" + text if text[:1] in (".", "'") else text


def convert(source: str, version: str) -> str:
    lines = source.splitlines()
    if not lines or not lines[0].startswith("% "):
        raise SystemExit("first line must be: % Program SECTION Title")
    name, section, title = lines[0][2:].split(None, 2)
    out = [f'.TH "{name.upper()}" "{section}" "" "qpx-agent {version}" "{title}"']
    verbatim = False
    for raw in lines[1:]:
        if raw.startswith("```"):
            out.append(".EX" if not verbatim else ".EE")
            verbatim = not verbatim
        elif verbatim:
            out.append(line_out(escape(raw)) if raw else ".sp")
        elif raw.startswith("# "):
            if out[-1] == ".PP":
                out.pop()
            out.append(".SH " + raw[2:].strip().upper())
        elif raw.startswith("* "):
            out.append(".TP")
            out.append(line_out(inline(raw[2:].strip())))
        elif not raw.strip():
            if out[-1] not in (".PP", ".TP") and not out[-1].startswith(".SH"):
                out.append(".PP")
        elif out[-1] == ".SH NAME":
            # "name - summary": the dash is the one whatis and mandb look for.
            name_part, sep, summary = raw.strip().partition(" - ")
            if not sep:
                raise SystemExit("NAME line must be: program - summary")
            out.append(line_out(escape(name_part)) + " \\- " + inline(summary))
        else:
            out.append(line_out(inline(raw.strip())))
    if verbatim:
        raise SystemExit("unterminated ``` block")
    while out[-1] == ".PP":
        out.pop()
    return "\n".join(out) + "\n"


def main() -> None:
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    src, version, dst = sys.argv[1:]
    with open(src, encoding="utf-8") as f:
        roff = convert(f.read(), version)
    if dst.endswith(".gz"):
        with open(dst, "wb") as raw, gzip.GzipFile(filename="", mode="wb", compresslevel=9,
                                                   fileobj=raw, mtime=0) as f:
            f.write(roff.encode("utf-8"))
    else:
        with open(dst, "w", encoding="utf-8") as f:
            f.write(roff)


if __name__ == "__main__":
    main()

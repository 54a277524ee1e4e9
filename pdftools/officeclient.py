# Converts documents to PDF in a running office instance, over its UNO
# pipe. Arguments: the pipe's name and how many seconds to keep trying to
# reach it. Standard input holds the documents, one JSON object a line:
#   {"in": URL, "path": PATH, "out": URL, "password": TEXT, "fitWidth": BOOL,
#    "csv": BOOL}
# For each it writes "N start", then "N ok" or "N FAULT [TEXT]", FAULT one
# of password, badpassword, corrupt, failed; it stops at the first that
# fails.
import json
import sys
import time
import zipfile

import uno
import unohelper
from com.sun.star.task import XInteractionHandler


def props(**kw):
    out = []
    for k, v in kw.items():
        p = uno.createUnoStruct("com.sun.star.beans.PropertyValue")
        p.Name, p.Value = k, v
        out.append(p)
    return tuple(out)


class Refuser(unohelper.Base, XInteractionHandler):
    """Answers every question that opening a document asks with no: a
    damaged document is not repaired, and no password is tried but the one
    given. Remembers what was asked."""

    def __init__(self):
        self.asked = None

    def handle(self, request):
        what = request.getRequest()
        name = str(getattr(what, "typeName", "")) + type(what).__name__
        if "PasswordRequest" in name:
            mode = getattr(what, "Mode", None)
            again = mode is not None and mode.value == "PASSWORD_REENTER"
            self.asked = self.asked or ("badpassword" if again else "password")
        else:
            self.asked = self.asked or "corrupt"
        abort = uno.getTypeByName("com.sun.star.task.XInteractionAbort")
        for c in request.getContinuations():
            if c.queryInterface(abort):
                c.select()
                return


def locked(path):
    """Whether the file is encrypted as a whole: Office Open XML in its
    encrypted (compound file) wrapping, or OpenDocument with encrypted parts.
    Opening such a file without the right password fails before any
    question is asked."""
    with open(path, "rb") as f:
        head = f.read(8)
    if head == b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
        return path.endswith((".docx", ".xlsx", ".pptx"))
    try:
        with zipfile.ZipFile(path) as z:
            return b"encryption-data" in z.read("META-INF/manifest.xml")
    except Exception:
        return False


def connect(pipe, seconds):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    until = time.monotonic() + seconds
    while True:
        try:
            return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
        except Exception:
            if time.monotonic() > until:
                raise
            time.sleep(0.05)


def exportFilter(doc):
    if doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
        return "calc_pdf_Export"
    if doc.supportsService("com.sun.star.presentation.PresentationDocument"):
        return "impress_pdf_Export"
    if doc.supportsService("com.sun.star.drawing.DrawingDocument"):
        return "draw_pdf_Export"
    return "writer_pdf_Export"


def fitWidth(doc):
    styles = doc.StyleFamilies.getByName("PageStyles")
    for sheet in doc.Sheets:
        style = styles.getByName(sheet.PageStyle)
        style.ScaleToPagesX = 1
        style.ScaleToPagesY = 0


def firstLine(e):
    text = str(e).strip()
    return text.splitlines()[0] if text else type(e).__name__


def loadedAs(doc):
    for p in doc.getArgs():
        if p.Name == "FilterName":
            return p.Value
    return ""


def convert(desktop, job):
    refuser = Refuser()
    load = dict(Hidden=True, ReadOnly=True, MacroExecutionMode=0, UpdateDocMode=0, InteractionHandler=refuser)
    if job.get("password"):
        load["Password"] = job["password"]
    if job.get("csv"):
        # Comma-separated, quoted with ", in UTF-8, from the first line.
        load["FilterName"] = "Text - txt - csv (StarCalc)"
        load["FilterOptions"] = "44,34,76,1"
    try:
        doc = desktop.loadComponentFromURL(job["in"], "_blank", 0, props(**load))
    except Exception as e:
        doc, why = None, firstLine(e)
    else:
        why = ""
    if doc is None:
        if refuser.asked:
            return refuser.asked
        if locked(job["path"]):
            return "badpassword" if job.get("password") else "password"
        return ("corrupt " + why).strip()
    try:
        # What only opens as plain text is no document of its kind.
        if not job.get("csv") and loadedAs(doc).startswith("Text"):
            return "corrupt"
        if job.get("fitWidth") and doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
            fitWidth(doc)
        doc.storeToURL(job["out"], props(FilterName=exportFilter(doc)))
        return "ok"
    except Exception as e:
        return "failed " + firstLine(e)
    finally:
        doc.close(True)


def main():
    ctx = connect(sys.argv[1], float(sys.argv[2]))
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    for i, line in enumerate(sys.stdin):
        print(i, "start", flush=True)
        said = convert(desktop, json.loads(line))
        print(i, said, flush=True)
        if said != "ok":
            break


main()

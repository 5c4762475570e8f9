"""Run by kritarunner: builds the document of stack.txt and saves it as PSD and
OpenRaster, and each pixel layer as its own PNG. Arguments: folder, depth (8|16)."""
import os, sys
from krita import Krita, InfoObject
from PyQt5.QtCore import QRect
from PyQt5.QtGui import QImage


def pixels(path, depth):
    image = QImage(path).convertToFormat(QImage.Format_ARGB32)
    bits = image.constBits()
    bits.setsize(image.byteCount())
    data = bytes(bits)
    if depth == 16:
        data = b"".join(bytes((v, v)) for v in data)
    return image.width(), image.height(), data


def shown(node):
    while node is not None and node.parentNode() is not None:
        if not node.visible():
            return False
        node = node.parentNode()
    return True


def main(arguments):
    folder, depth = arguments[0], int(arguments[1])
    app = Krita.instance()
    app.setBatchmode(True)
    # One sRGB profile at both depths: left to itself Krita makes 16-bit
    # documents linear, and its exports would convert the colours.
    doc = app.createDocument(48, 32, "fixture", "RGBA", "U8" if depth == 8 else "U16", "sRGB-elle-V2-srgbtrc.icc", 72.0)
    doc.setBatchmode(True)
    for node in doc.rootNode().childNodes():   # the new document's own background
        node.remove()
    parents = [doc.rootNode()]
    layers = []
    for line in open(os.path.join(folder, "stack.txt"), encoding="utf-8").read().splitlines():
        fields = line.split("|")
        kind = fields[0]
        if kind == "end":
            parents.pop()
            continue
        _, source, name, x, y, opacity, blend, visible = fields
        node = doc.createNode(name, "grouplayer" if kind == "group" else "paintlayer")
        parents[-1].addChildNode(node, None)
        if source:
            w, h, data = pixels(os.path.join(folder, source), depth)
            node.setPixelData(data, int(x), int(y), w, h)
        node.setOpacity(round(int(opacity) * 255 / 100))
        if blend != "normal":
            node.setBlendingMode(blend)
        node.setVisible(visible == "1")
        if kind == "group":
            parents.append(node)
        else:
            layers.append(node)
    doc.refreshProjection()
    doc.waitForDone()
    stem = os.path.join(folder, "krita-%d" % depth)
    doc.saveAs(stem + ".psd")
    doc.exportImage(stem + ".ora", InfoObject())
    # The parts the import should give, bottom first: each shown pixel layer
    # with its bounds as Krita reports them, and its own PNG export.
    with open(stem + "-layers.txt", "w", encoding="utf-8") as manifest:
        for index, node in enumerate(layers):
            if not shown(node):
                continue
            bounds = node.bounds()
            png = ""
            if bounds.width() > 0:
                png = "krita-%d-layer%02d.png" % (depth, index)
                # Krita's export applies the layer's opacity; the import does not.
                opacity = node.opacity()
                node.setOpacity(255)
                node.save(os.path.join(folder, png), 72.0, 72.0, InfoObject(), bounds)
                node.setOpacity(opacity)
            manifest.write("%s|%s|%d|%d\n" % (png, node.name(), bounds.x(), bounds.y()))
    doc.close()

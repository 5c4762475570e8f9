"""Writes the Script-Fu that makes GIMP build the document of stack.txt and
save it as PSD, and each pixel layer as its own PNG (Debian's GIMP 2.10 has no
OpenRaster export: that plug-in needs Python 2).
Arguments: folder, depth (8|16)."""
import sys

folder, depth = sys.argv[1], int(sys.argv[2])
modes = {"normal": "LAYER-MODE-NORMAL-LEGACY", "multiply": "LAYER-MODE-MULTIPLY-LEGACY", "screen": "LAYER-MODE-SCREEN-LEGACY"}
stem = f"{folder}/gimp-{depth}"


def text(value):
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


lines = ["(let* ((image (car (gimp-image-new 48 32 RGB))) (parents (list 0)) (node 0))"]
if depth == 16:
    lines.append("  (gimp-image-convert-precision image PRECISION-U16-GAMMA)")
layers = 0
shown = []      # the visibility of each open group
manifest = []   # the parts the import should give, bottom first
for row in open(f"{folder}/stack.txt", encoding="utf-8").read().splitlines():
    fields = row.split("|")
    if fields[0] == "end":
        lines.append("  (set! parents (cdr parents))")
        shown.pop()
        continue
    kind, source, name, x, y, opacity, blend, visible = fields
    if kind == "group":
        lines.append("  (set! node (car (gimp-layer-group-new image)))")
    elif source:
        lines.append(f"  (set! node (car (gimp-file-load-layer RUN-NONINTERACTIVE image {text(folder + '/' + source)})))")
    else:
        lines.append(f"  (set! node (car (gimp-layer-new image 1 1 RGBA-IMAGE {text(name)} 100 LAYER-MODE-NORMAL-LEGACY)))")
    lines.append("  (gimp-image-insert-layer image node (car parents) 0)")
    lines.append(f"  (gimp-item-set-name node {text(name)})")
    if kind != "group":
        lines.append(f"  (gimp-layer-set-offsets node {x} {y})")
        lines.append(f"  (gimp-layer-set-mode node {modes[blend]})")
    lines.append(f"  (gimp-layer-set-opacity node {opacity})")
    lines.append(f"  (gimp-item-set-visible node {'TRUE' if visible == '1' else 'FALSE'})")
    if kind == "group":
        lines.append("  (set! parents (cons node parents))")
        shown.append(visible == "1")
    else:
        path = text(f"{stem}-layer{layers:02d}.png")
        lines.append(f"  (file-png-save2 RUN-NONINTERACTIVE image node {path} {path} 0 9 0 0 0 0 0 0 0)")
        layers += 1
    if kind != "group":
        hidden = visible != "1" or any(not v for v in shown)
        if not hidden:
            manifest.append(f"gimp-{depth}-layer{layers - 1:02d}.png|{name}|{x}|{y}")
lines.append("  (set! node (aref (cadr (gimp-image-get-layers image)) 0))")
lines.append(f"  (file-psd-save RUN-NONINTERACTIVE image node {text(stem + '.psd')} {text(stem + '.psd')} 1 0)")
lines.append("  (gimp-image-delete image))")
lines.append("(gimp-quit 0)")
print("\n".join(lines))
with open(f"{stem}-layers.txt", "w", encoding="utf-8") as out:
    out.write("".join(line + "\n" for line in manifest))

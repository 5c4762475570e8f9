"""Writes the layer PNGs the fixture documents are built from, and stack.txt:
one line per layer, bottom first: kind|png|name|x|y|opacity|blend|visible|depth.
"group" lines open a group (its name, visibility), "end" closes it."""
import struct, sys, zlib, os

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

def png(path, w, h, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

# Opaque or fully clear pixels only, so that no program's premultiplication shifts a colour.
png(f"{out}/background.png", 48, 32, lambda x, y: (200, 220, 255, 255))
png(f"{out}/arm.png", 20, 10, lambda x, y: (255, 8 * x % 256, 20 * y % 256, 255 if (x + y) % 5 else 0))
png(f"{out}/hidden.png", 8, 8, lambda x, y: (0, 255, 0, 255))
png(f"{out}/torso.png", 14, 16, lambda x, y: (90, 40 + 10 * y, 30 + 5 * x, 255))
png(f"{out}/hand.png", 6, 5, lambda x, y: (240, 200, 160, 255 if x != y else 0))
png(f"{out}/uni.png", 7, 9, lambda x, y: (10 * x, 20 * y, 128, 255))
png(f"{out}/ghost.png", 5, 5, lambda x, y: (255, 255, 255, 255))
png(f"{out}/dup1.png", 9, 4, lambda x, y: (60, 60, 200, 255))
png(f"{out}/dup2.png", 4, 9, lambda x, y: (200, 60, 60, 255 if y % 3 else 0))

stack = """layer|background.png|background|0|0|100|normal|1
layer|arm.png|arm left|-6|20|100|normal|1
layer|hidden.png|hidden one|4|4|100|normal|0
group||body|0|0|100|normal|1
layer|torso.png|torso|17|8|100|normal|1
group||inner|0|0|100|normal|1
layer|hand.png|hand/finger|44|29|100|normal|1
layer|uni.png|Ünïcødé 手|30|2|50|normal|1
end
end
group||ghosts|0|0|100|normal|0
layer|ghost.png|ghost|1|1|100|normal|1
end
layer|dup1.png|dup|2|3|100|multiply|1
layer|dup2.png|dup|36|1|100|screen|1
layer||empty|0|0|100|normal|1
"""
open(f"{out}/stack.txt", "w", encoding="utf-8").write(stack)

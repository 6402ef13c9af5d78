# Reads an xwd picture (what `xwd -silent` writes) of a 24- or 32-bit
# window: its size and a pixel(x, y) as 0xRRGGBB.
import struct


def read(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colours = fields[7], fields[11], fields[12], fields[19]
    pixels = header + 12 * colours

    def pixel(x, y):
        at = pixels + y * bytes_per_line + x * (bits_per_pixel // 8)
        return int.from_bytes(data[at:at + 4], 'little' if byte_order == 0 else 'big') & 0xFFFFFF

    return width, height, pixel

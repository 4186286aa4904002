#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/<target>/: small valid
files of each kind and a few slightly broken ones. The seeds are kept in the
repository; run this again only to change them. Needs libsndfile and
ImageMagick's convert."""
import ctypes
import math
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def target_dir(name):
    path = os.path.join(CORPUS, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- settings files --------------------------------------------------------

SETTINGS = {
    "written.txt": b"350\n130\n10.000000",
    "two_fields.txt": b"400\n140",
    "fraction_first.txt": b"12.7\n5\n6",
    "one_line.txt": b"400 140 12.5",
    "white_space.txt": b" \t\r\n400\r\n\n\v\f 140\r\n\t+2.5e1 \n",
    "negative.txt": b"-5\n-6\n-2.000000",
    "limits.txt": b"2147483647\n-2147483648\n3.4028234e38",
    "above_range.txt": b"2147483648\n5\n1",
    "beyond_float.txt": b"1\n2\n1e39",
    "tiny.txt": b"1\n2\n1.4e-45",
    "halfway.txt": b"1\n2\n16777217.0000000000000000000001",
    "hex.txt": b"1\n2\n0x1p3",
    "inf.txt": b"1\n2\ninfinity",
    "exponent_sign.txt": b"1\n2\n3e+x",
    "letter.txt": b"x400\n140\n1",
    "long_digits.txt": b"1\n2\n0." + b"0" * 300 + b"15e301",
    "zero_byte.txt": b"400\n\0\n140",
}

# ---- audio files -----------------------------------------------------------

SF = ctypes.CDLL("libsndfile.so.1")
SFM_WRITE = 0x20
F = {
    "wav": 0x010000, "aiff": 0x020000, "au": 0x030000, "w64": 0x0B0000,
    "caf": 0x180000, "flac": 0x170000, "ogg": 0x200000, "rf64": 0x220000,
    "voc": 0x080000, "wavex": 0x130000, "mpeg": 0x230000,
    "pcm_u8": 0x0005, "pcm_16": 0x0002, "pcm_24": 0x0003,
    "float": 0x0006, "ulaw": 0x0010, "alaw": 0x0011, "ima_adpcm": 0x0012,
    "ms_adpcm": 0x0013, "gsm610": 0x0020, "vorbis": 0x0060, "opus": 0x0064,
    "mp3": 0x0082,
}


class SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                ("channels", ctypes.c_int), ("format", ctypes.c_int),
                ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


SF.sf_open.restype = ctypes.c_void_p
SF.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(SfInfo)]
SF.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
SF.sf_close.argtypes = [ctypes.c_void_p]


def sound(path, kinds, rate, channels, frames):
    """A sweep from 1500 to 2300 Hz at half scale, each channel its own phase."""
    info = SfInfo(0, rate, channels, sum(F[k] for k in kinds), 0, 0)
    handle = SF.sf_open(path.encode(), SFM_WRITE, ctypes.byref(info))
    if not handle:
        raise RuntimeError(f"{path}: libsndfile cannot write {kinds} at {rate} Hz")
    samples = (ctypes.c_float * (frames * channels))()
    for i in range(frames):
        f = 1500 + 800 * i / frames
        for c in range(channels):
            samples[i * channels + c] = 0.5 * math.sin(2 * math.pi * f * i / rate + c)
    SF.sf_writef_float(handle, samples, frames)
    SF.sf_close(handle)


def wav_header(channels, rate, bits, data_bytes, fmt_tag=1):
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", fmt_tag, channels, rate, rate * block, block, bits)
    return (b"RIFF" + struct.pack("<I", (36 + data_bytes) & 0xFFFFFFFF) + b"WAVE" + b"fmt " +
            struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", data_bytes))


def audio_seeds(out, work):
    valid = [
        ("u8_11025.wav", ["wav", "pcm_u8"], 11025, 1, 300),
        ("s16_44100_stereo.wav", ["wav", "pcm_16"], 44100, 2, 400),
        ("float_8000.wav", ["wav", "float"], 8000, 1, 200),
        ("u8_22050_4ch.wavex", ["wavex", "pcm_u8"], 22050, 4, 100),
        ("s16_22050.flac", ["flac", "pcm_16"], 22050, 1, 500),
        ("vorbis_11025.ogg", ["ogg", "vorbis"], 11025, 1, 300),
        ("opus_8000.opus", ["ogg", "opus"], 8000, 1, 300),
        ("mp3_11025.mp3", ["mpeg", "mp3"], 11025, 1, 1200),
        ("s16_11025.aiff", ["aiff", "pcm_16"], 11025, 2, 150),
        ("ulaw_8000.au", ["au", "ulaw"], 8000, 1, 200),
        ("alaw_11025.wav", ["wav", "alaw"], 11025, 1, 200),
        ("s24_48000.caf", ["caf", "pcm_24"], 48000, 1, 200),
        ("s16_11025.w64", ["w64", "pcm_16"], 11025, 1, 150),
        ("u8_11025.rf64", ["rf64", "pcm_u8"], 11025, 1, 150),
        ("u8_11025.voc", ["voc", "pcm_u8"], 11025, 1, 150),
        ("ima_adpcm_11025.wav", ["wav", "ima_adpcm"], 11025, 1, 1017),
        ("ms_adpcm_11025.wav", ["wav", "ms_adpcm"], 11025, 1, 500),
        ("gsm610_8000.wav", ["wav", "gsm610"], 8000, 1, 320),
    ]
    for name, kinds, rate, channels, frames in valid:
        path = os.path.join(work, name)
        sound(path, kinds, rate, channels, frames)
        shutil.copy(path, out)

    wav = read(os.path.join(work, "u8_11025.wav"))
    flac = read(os.path.join(work, "s16_22050.flac"))
    ogg = bytearray(read(os.path.join(work, "vorbis_11025.ogg")))
    ogg[len(ogg) * 3 // 4] ^= 0x5A
    data = bytes(range(0, 256, 2)) * 2
    broken = {
        "cut_data.wav": wav[:len(wav) // 2],         # data chunk longer than the file
        "cut_header.wav": wav[:30],
        "no_channels.wav": wav_header(0, 11025, 8, len(data)) + data,
        "rate_1.wav": wav_header(1, 1, 8, len(data)) + data,
        "rate_huge.wav": wav_header(1, 0x7FFFFFFF, 8, len(data)) + data,
        "odd_block.wav": wav_header(3, 11025, 12, len(data)) + data,
        "huge_data_size.wav": wav_header(1, 11025, 8, 0xFFFFFFF0) + data,
        "cut.flac": flac[:len(flac) * 2 // 3],
        "flipped.ogg": bytes(ogg),
    }
    for name, data in broken.items():
        write(os.path.join(out, name), data)


# ---- pictures --------------------------------------------------------------

PICTURES = [
    ("gray.png", ["-size", "8x6", "gradient:black-white", "-colorspace", "Gray"]),
    ("rgb.png", ["-size", "16x12", "gradient:red-blue", "PNG24:"]),
    ("rgba16.png", ["-size", "9x7", "gradient:#ff000080-#0000ffff", "-depth", "16", "PNG64:"]),
    ("palette.png", ["-size", "12x9", "plasma:fractal", "-seed", "1", "PNG8:"]),
    ("interlaced.png", ["-size", "13x11", "gradient:green-yellow", "-interlace", "PNG"]),
    ("baseline.jpg", ["-size", "16x16", "gradient:white-black", "-quality", "50"]),
    ("progressive.jpg", ["-size", "24x16", "gradient:red-green", "-interlace", "JPEG"]),
    ("rotated.jpg", ["-size", "16x8", "gradient:blue-white", "-orient", "RightTop"]),
    ("cmyk.jpg", ["-size", "8x8", "gradient:cyan-magenta", "-colorspace", "CMYK"]),
    ("rgb24.bmp", ["-size", "7x5", "gradient:red-black", "BMP3:"]),
    ("palette8.bmp", ["-size", "8x6", "gradient:black-white", "-colors", "16", "-type",
                      "Palette", "BMP3:"]),
    ("rle8.bmp", ["-size", "16x4", "xc:gray", "-colors", "4", "-type", "Palette",
                  "-compress", "RLE", "BMP3:"]),
    ("p6.ppm", ["-size", "6x4", "gradient:red-blue"]),
    ("p5.pgm", ["-size", "6x4", "gradient:black-white"]),
    ("p2.pgm", ["-size", "5x3", "gradient:black-white", "-compress", "none"]),
    ("p4.pbm", ["-size", "10x3", "pattern:checkerboard"]),
    ("p1.pbm", ["-size", "9x3", "pattern:checkerboard", "-compress", "none"]),
    ("anim.gif", ["-size", "8x8", "xc:red", "xc:blue", "-loop", "0"]),
    ("icon.ico", ["-size", "16x16", "gradient:white-blue"]),
    ("pixmap.xpm", ["-size", "6x4", "gradient:red-blue", "-colors", "4"]),
    ("bitmap.xbm", ["-size", "8x4", "pattern:gray50"]),
]


def large_png(width, height, rows_bytes):
    """A black gray PNG past 16 megapixels whose rows stop after the first
    `rows_bytes` of their deflated stream: the reader takes the rows that
    came one by one, then finds the file cut (the whole would take seconds
    a run)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    rows = zlib.compress(bytes((width + 1) * height), 9)[:rows_bytes]
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", rows))


def picture_seeds(out, work):
    for name, args in PICTURES:
        path = os.path.join(work, name)
        *options, last = args
        if last.endswith(":"):
            target = last + path
        else:
            options, target = args, path
        subprocess.run(["convert", *options, target], check=True)
        shutil.copy(path, out)

    png = read(os.path.join(work, "rgb.png"))
    jpg = read(os.path.join(work, "baseline.jpg"))
    bmp = bytearray(read(os.path.join(work, "rgb24.bmp")))
    bmp[18:26] = struct.pack("<ii", 40000, -30000)  # far more pixels than bytes
    bad_crc = bytearray(png)
    bad_crc[29] ^= 0xFF                              # the header chunk's checksum
    gif = read(os.path.join(work, "anim.gif"))
    broken = {
        "cut.png": png[:len(png) * 2 // 3],
        "bad_crc.png": bytes(bad_crc),
        "cut.jpg": jpg[:len(jpg) // 2],
        "huge.bmp": bytes(bmp),
        "huge.ppm": b"P6\n100000 100000\n255\n" + bytes(64),
        "wide.pgm": b"P5\n2147483647 1\n255\n" + bytes(64),
        "cut.gif": gif[:len(gif) // 2],
        "large_cut.png": large_png(4099, 4097, 200),
    }
    for name, data in broken.items():
        write(os.path.join(out, name), data)


def main():
    with tempfile.TemporaryDirectory() as work:
        out = target_dir("settings_reader_fuzz")
        for name, data in SETTINGS.items():
            write(os.path.join(out, name), data)
        audio_seeds(target_dir("audio_file_reader_fuzz"), work)
        picture_seeds(target_dir("picture_reader_fuzz"), work)


if __name__ == "__main__":
    main()

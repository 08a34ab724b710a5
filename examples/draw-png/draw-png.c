/*
 * draw-png: draws with Lumetra's drawing library into pixels of its own and writes them to a
 * PNG file. It uses an installed Lumetra and nothing of its source tree:
 *
 *   cc -o draw-png draw-png.c $(pkg-config --cflags --libs lumetra-qdmp libpng)
 *   ./draw-png picture.png
 *
 * The library draws into pixel maps: records that say where the pixels are, how many bits a
 * pixel has and how long a row is. LumetraNewPixMap makes one over memory the caller owns.
 * At 32 bits a pixel is the native word 0x00RRGGBB; QDMP_Copy_Rect32A reads the top byte of
 * its source's pixels as their opacity.
 */
#include <lumetra/qdmp.h>

#include <png.h>
#include <stdio.h>
#include <stdlib.h>

enum { kWidth = 320, kHeight = 200, kGlassWidth = 150, kGlassHeight = 70 };

static UInt32 gPicture[kHeight][kWidth];
static UInt32 gGlass[kGlassHeight][kGlassWidth];

static RGBColor Colour(UInt16 red, UInt16 green, UInt16 blue) {
  RGBColor c;
  c.red = red;
  c.green = green;
  c.blue = blue;
  return c;
}

static Point At(SInt16 h, SInt16 v) {
  Point p;
  return QDMP_Set_Point(&p, h, v);
}

/* Writes the 32-bit pixels as 8-bit RGB; answers 0 when the file was written. */
static int WritePng(const char* path, PixMapHandle map) {
  const int width = (*map)->bounds.right - (*map)->bounds.left;
  const int height = (*map)->bounds.bottom - (*map)->bounds.top;
  const SInt32 rowBytes = GetPixRowBytes(map);
  const unsigned char* base = (const unsigned char*)GetPixBaseAddr(map);
  unsigned char* rgb = malloc((size_t)width * height * 3);
  if (!rgb) return 1;
  for (int v = 0; v < height; ++v) {
    const UInt32* row = (const UInt32*)(base + (size_t)v * rowBytes);
    for (int h = 0; h < width; ++h) {
      unsigned char* out = rgb + ((size_t)v * width + h) * 3;
      out[0] = (unsigned char)(row[h] >> 16);
      out[1] = (unsigned char)(row[h] >> 8);
      out[2] = (unsigned char)row[h];
    }
  }
  png_image image = {0};
  image.version = PNG_IMAGE_VERSION;
  image.width = (png_uint_32)width;
  image.height = (png_uint_32)height;
  image.format = PNG_FORMAT_RGB;
  const int written = png_image_write_to_file(&image, path, 0, rgb, width * 3, NULL);
  if (!written) fprintf(stderr, "draw-png: cannot write %s (%s)\n", path, image.message);
  free(rgb);
  return written ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: draw-png OUTPUT.png\n");
    return 2;
  }

  Rect bounds, glassBounds;
  QDMP_Set_Rect(&bounds, 0, 0, kWidth, kHeight);
  QDMP_Set_Rect(&glassBounds, 0, 0, kGlassWidth, kGlassHeight);
  PixMapHandle picture = LumetraNewPixMap(gPicture, 32, &bounds, sizeof gPicture[0], NULL);
  PixMapHandle glass = LumetraNewPixMap(gGlass, 32, &glassBounds, sizeof gGlass[0], NULL);
  if (!picture || !glass) {
    fprintf(stderr, "draw-png: out of memory\n");
    return 1;
  }

  /* A dark background, and a scale of lines across it. */
  QDMP_Fill_Rect32(picture, At(0, 0), At(kWidth, kHeight), 0x00101820);
  for (SInt16 h = 20; h < kWidth; h += 40) QDMP_Draw_Line32(picture, h, 0, h, kHeight - 1, 0x00283440);

  /* Circles: a filled disc with rings around it, one ring running off the picture. */
  const RGBColor orange = Colour(0xFFFF, 0x9999, 0x2222);
  const RGBColor white = Colour(0xFFFF, 0xFFFF, 0xFFFF);
  QDMP_Fill_Circle(picture, 90, 100, 45, &orange);
  for (UInt16 r = 55; r <= 85; r += 10) QDMP_Draw_Circle(picture, 90, 100, r, &white);
  QDMP_Draw_CircleP32(picture, At(300, 20), 60, 0x00FF4080);

  /* Curves: quadratic curves bent towards their middle point, a fan of them. */
  const RGBColor green = Colour(0x3333, 0xFFFF, 0x6666);
  for (SInt16 i = 0; i < 5; ++i) QDMP_Draw_Curve(picture, At(160, 190), At(200 + 25 * i, 0), At(310, 150), &green);

  /* A composited rectangle: half-transparent blue, and an opaque white bar inside it. */
  QDMP_Fill_Rect32(glass, At(0, 0), At(kGlassWidth, kGlassHeight), 0x803060FF);
  QDMP_Fill_Rect32(glass, At(10, 30), At(kGlassWidth - 10, 40), 0xFFFFFFFF);
  Rect onto = glassBounds;
  QDMP_Offset_Rect(&onto, 60, 110);
  QDMP_Copy_Rect32A(glass, picture, &glassBounds, &onto);

  const int status = WritePng(argv[1], picture);
  LumetraDisposePixMap(glass);
  LumetraDisposePixMap(picture);
  return status;
}

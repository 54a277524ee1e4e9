// GIF through giflib: the logical screen gives the size; only the first
// frame is decoded, onto a transparent canvas of that size.
#include <gif_lib.h>

#include <memory>
#include <vector>

#include "pdftools/decoders.h"

namespace tarvelo {

namespace {

// Lets a unique_ptr own the giflib handle, so each early return in decodeGIF closes the file. The
// close result is dropped, since only reading is done here.
struct gifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};
using gifFile = std::unique_ptr<GifFileType, gifCloser>;

gifFile openGIF(const std::string& path, int* err) { return gifFile(DGifOpenFileName(path.c_str(), err)); }

// GifErrorString gives null for a code it doesn't know, and that must not reach the string
// constructor.
error gifErr(int code) {
    const char* text = GifErrorString(code);
    return error(text ? text : "unknown GIF error");
}

} // namespace

std::optional<imageSize> gifSize(const std::string& path) {
    int err = 0;
    auto g = openGIF(path, &err);
    // giflib keeps the screen size as signed ints, so zero and negative sides are turned away
    // before the casts to unsigned.
    if (!g || g->SWidth <= 0 || g->SHeight <= 0) return std::nullopt;
    return imageSize{uint32_t(g->SWidth), uint32_t(g->SHeight)};
}

outcome<rgbaImage> decodeGIF(const std::string& path) {
    int err = 0;
    auto g = openGIF(path, &err);
    if (!g) return fail(gifErr(err));
    // This constant is -1, which no pixel index equals, so nothing is skipped unless a graphics
    // control block names a transparent index.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(g.get(), &type) == GIF_ERROR) return fail(gifErr(g->Error));
        if (type == TERMINATE_RECORD_TYPE) return fail("the GIF file holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(g.get(), &code, &ext) == GIF_ERROR) return fail(gifErr(g->Error));
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                GraphicsControlBlock gcb;
                DGifExtensionToGCB(ext[0], ext + 1, &gcb);
                transparent = gcb.TransparentColor;
            }
            // An extension is a chain of sub-blocks ended by a null pointer. It must be read to
            // its end, or the next record type would be taken from the middle of it.
            while (ext)
                if (DGifGetExtensionNext(g.get(), &ext) == GIF_ERROR) return fail(gifErr(g->Error));
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(g.get()) == GIF_ERROR) return fail(gifErr(g->Error));
        const GifImageDesc& d = g->Image;
        // A frame's own colour table takes precedence over the one shared by the whole file.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
        if (!map) return fail("the GIF file has no colour table");
        rgbaImage img(uint32_t(g->SWidth), uint32_t(g->SHeight));
        std::vector<GifPixelType> line(size_t(std::max(d.Width, 0)));
        // Interlaced frames arrive in four passes of rows.
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        int passes = d.Interlace ? 4 : 1;
        for (int p = 0; p < passes; ++p) {
            // With 10 interlaced rows the passes give 0 8, then 4, then 2 6, then 1 3 5 7 9.
            for (int y = d.Interlace ? start[p] : 0; y < d.Height; y += d.Interlace ? step[p] : 1) {
                if (DGifGetLine(g.get(), line.data(), d.Width) == GIF_ERROR) return fail(gifErr(g->Error));
                int cy = d.Top + y;
                // The row is skipped only after it was read, because the compressed rows come
                // strictly in sequence.
                if (cy < 0 || cy >= g->SHeight) continue;
                for (int x = 0; x < d.Width; ++x) {
                    int cx = d.Left + x, idx = line[size_t(x)];
                    if (cx < 0 || cx >= g->SWidth || idx == transparent) continue;
                    // Indices go up to 255 while a table may hold fewer colours. The transparent
                    // index was passed over above, so it may lie outside the table.
                    if (idx >= map->ColorCount) return fail("a pixel lies outside the colour table");
                    uint8_t* px = img.at(uint32_t(cx), uint32_t(cy));
                    const GifColorType& c = map->Colors[idx];
                    px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
                }
            }
        }
        // Returning from inside the loop is what limits decoding to the first frame; later records
        // are never read.
        return img;
    }
}

} // namespace tarvelo

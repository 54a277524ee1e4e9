#include "pdftools/jpegrows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "pdftools/jpegerror.h"
#include "pdftools/jpegtables.h"

namespace tarvelo {

namespace {

// The colour-difference table of the JPEG standard (annex K), which libjpeg
// scales by quality as it does the brightness one.
constexpr unsigned int standardColourTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// From this share of plain blocks on, progressive pays: a page of text
// comes out about 8% smaller, where a photograph gains next to nothing
// for the encoder's extra passes.
constexpr double progressiveFrom = 0.3;

// libjpeg holds a progressive image's coefficients whole, two bytes for
// each sample; larger images, which are rare at this level's resolution,
// are written baseline, row by row.
constexpr size_t progressiveMemory = 32 << 20;

// The progressive scans: DC first, then the low and the high frequencies
// of each component apart, so that each band gets Huffman tables and
// runs of empty blocks of its own. Successive approximation, which libjpeg's
// default script adds, saves under 1% more for about a quarter more time.
constexpr jpeg_scan_info grayScans[] = {
    {1, {0, 0, 0, 0}, 0, 0, 0, 0}, {1, {0, 0, 0, 0}, 1, 5, 0, 0}, {1, {0, 0, 0, 0}, 6, 63, 0, 0}};
constexpr jpeg_scan_info colourScans[] = {{3, {0, 1, 2, 0}, 0, 0, 0, 0}, {1, {0, 0, 0, 0}, 1, 5, 0, 0},
                                          {1, {0, 0, 0, 0}, 6, 63, 0, 0}, {1, {1, 0, 0, 0}, 1, 63, 0, 0},
                                          {1, {2, 0, 0, 0}, 1, 63, 0, 0}};

// Kept free of C++ objects with destructors: libjpeg reports errors by
// longjmp.
bool decode(const uint8_t* data, size_t size, size_t width, size_t height, int components, size_t memoryLimit,
            unsigned reduce, const std::function<void(const uint8_t*)>* row) {
    jpeg_decompress_struct cinfo;
    jpegJump err;
    cinfo.err = jpegErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    bool fits = cinfo.image_width == width && cinfo.image_height == height && cinfo.num_components == components &&
                (components == 1 || cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB) &&
                !(cinfo.progressive_mode && size_t(width) * height * size_t(components) * 2 > memoryLimit);
    if (!fits) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The reduced inverse DCT skips the fine coefficients that shrinking
    // would average away anyway.
    cinfo.scale_num = 1;
    cinfo.scale_denom = reduce;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 cinfo.output_width * JDIMENSION(components), 1);
    while (cinfo.output_scanline < cinfo.output_height && err.mgr.num_warnings == 0) {
        jpeg_read_scanlines(&cinfo, line, 1);
        (*row)(line[0]);
    }
    bool clean = err.mgr.num_warnings == 0 && cinfo.output_scanline == cinfo.output_height;
    if (clean) jpeg_finish_decompress(&cinfo);
    clean = clean && err.mgr.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return clean;
}

void install(JHUFF_TBL* table, const huffmanTable& fitted) {
    std::copy(fitted.bits.begin(), fitted.bits.end(), table->bits);
    std::copy(fitted.values.begin(), fitted.values.end(), table->huffval);
    table->sent_table = FALSE;
}

bool encode(const uint8_t* pixels, size_t width, size_t height, int components, jpegQuality quality,
            unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo;
    std::optional<jpegHuffman> fitted;
    jpegJump err;
    cinfo.err = jpegErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality.brightness, TRUE);
    jpeg_add_quant_table(&cinfo, 1, standardColourTable, jpeg_quality_scaling(quality.colour), TRUE);
    // Tables fitted to a sample of the image, or counted by libjpeg over
    // every block in a pass of its own, as it always does for progressive
    // scans.
    jpegSample sample = sampleJPEG(pixels, width, height, components, cinfo.quant_tbl_ptrs[0]->quantval,
                                   cinfo.quant_tbl_ptrs[1]->quantval);
    if (sample.plainShare >= progressiveFrom && width * height * size_t(components) * 2 <= progressiveMemory) {
        cinfo.scan_info = components == 3 ? colourScans : grayScans;
        cinfo.num_scans = components == 3 ? int(std::size(colourScans)) : int(std::size(grayScans));
    } else {
        fitted = sample.tables;
    }
    cinfo.optimize_coding = fitted ? FALSE : TRUE;
    for (int t = 0; fitted && t < (components == 3 ? 2 : 1); ++t) {
        install(cinfo.dc_huff_tbl_ptrs[t], fitted->dc[t]);
        install(cinfo.ac_huff_tbl_ptrs[t], fitted->ac[t]);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = width * size_t(components);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(pixels + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool decodeJPEGRows(const uint8_t* data, size_t size, size_t width, size_t height, int components,
                    size_t memoryLimit, unsigned reduce, const std::function<void(const uint8_t*)>& row) {
    return decode(data, size, width, height, components, memoryLimit, reduce, &row);
}

size_t reducedSide(size_t side, unsigned reduce) { return (side + reduce - 1) / reduce; }

std::shared_ptr<Buffer> encodeJPEG(const uint8_t* pixels, size_t width, size_t height, int components,
                                   jpegQuality quality) {
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    bool ok = encode(pixels, width, height, components, quality, &out, &outSize);
    std::shared_ptr<Buffer> result;
    if (ok) {
        result = std::make_shared<Buffer>(size_t(outSize));
        std::memcpy(result->getBuffer(), out, outSize);
    }
    std::free(out);
    return result;
}

} // namespace tarvelo

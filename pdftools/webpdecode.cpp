// WebP through libwebp; animations through its demuxer, first frame only.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstdio>
#include <cstring>

#include "base/readfile.h"
#include "pdftools/decoders.h"
#include "pdftools/exif.h"

namespace tarvelo {

namespace {

// Each status without a case, VP8_STATUS_OK included, gets the default text, so callers test for
// success first.
error webpErr(VP8StatusCode code) {
    switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY: return error("out of memory");
    case VP8_STATUS_INVALID_PARAM: return error("invalid parameter");
    case VP8_STATUS_BITSTREAM_ERROR: return error("the WebP data is corrupt");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return error("unsupported WebP feature");
    case VP8_STATUS_NOT_ENOUGH_DATA: return error("the WebP data ends early");
    default: return error("the WebP data can't be decoded");
    }
}

// Goes through the animation decoder, which composes the frame on the full canvas, so the image
// has the canvas's size even where the first frame covers only part of it.
outcome<rgbaImage> firstFrame(const std::string& data) {
    WebPAnimDecoderOptions opts;
    if (!WebPAnimDecoderOptionsInit(&opts)) return fail("the WebP decoder doesn't match its header");
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    WebPData in{reinterpret_cast<const uint8_t*>(data.data()), data.size()};
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&in, &opts);
    if (!dec) return fail("the WebP animation is corrupt");
    WebPAnimInfo info;
    uint8_t* buf = nullptr;
    int ts = 0;
    outcome<rgbaImage> res = fail("the WebP animation has no frame that decodes");
    if (WebPAnimDecoderGetInfo(dec, &info) && WebPAnimDecoderGetNext(dec, &buf, &ts)) {
        rgbaImage img(info.canvas_width, info.canvas_height);
        // buf belongs to the decoder, so its pixels are copied out before the delete below.
        std::memcpy(img.pixels.data(), buf, img.pixels.size());
        res = std::move(img);
    }
    WebPAnimDecoderDelete(dec);
    return res;
}

// Decodes a still picture straight into the image's own pixels and hands an animation to
// firstFrame, as WebPDecode takes only stills.
outcome<rgbaImage> decodeFrame(const std::string& data) {
    auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail("the WebP decoder doesn't match its header");
    VP8StatusCode st = WebPGetFeatures(bytes, data.size(), &config.input);
    if (st != VP8_STATUS_OK) return fail(webpErr(st));
    if (config.input.has_animation) return firstFrame(data);
    rgbaImage img(uint32_t(config.input.width), uint32_t(config.input.height));
    config.output.colorspace = MODE_RGBA;
    // libwebp writes into img's memory without owning it, so WebPFreeDecBuffer leaves the pixels
    // alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = img.pixels.data();
    // Four bytes a pixel and no padding: a picture 100 wide has rows of 400 bytes.
    config.output.u.RGBA.stride = int(img.width * 4);
    config.output.u.RGBA.size = img.pixels.size();
    st = WebPDecode(bytes, data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (st != VP8_STATUS_OK) return fail(webpErr(st));
    return img;
}

// The EXIF chunk's Orientation, 1 when there is none.
int orientationOf(const WebPData& in) {
    WebPDemuxer* demux = WebPDemux(&in);
    if (!demux) return 1;
    int orientation = 1;
    WebPChunkIterator it;
    // The flag is asked first; the iterator is filled, and has to be released before the demuxer
    // goes, only when the chunk is found.
    if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &it)) {
        orientation = exifOrientation(it.chunk.bytes, it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    WebPDemuxDelete(demux);
    return orientation;
}

} // namespace

// Reads only the first 4096 bytes, as the size stands in the headers. It is the size as stored,
// with no turn for the EXIF orientation; a file that can't be opened or parsed gives nullopt.
std::optional<imageSize> webpSize(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    uint8_t head[4096];
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    WebPBitstreamFeatures ft;
    if (WebPGetFeatures(head, n, &ft) != VP8_STATUS_OK || ft.width <= 0 || ft.height <= 0) return std::nullopt;
    return imageSize{uint32_t(ft.width), uint32_t(ft.height)};
}

outcome<rgbaImage> decodeWebP(const std::string& path) {
    auto data = readFile(path);
    if (!data) return fail(data.error());
    auto img = decodeFrame(*data);
    // The orientation is only recorded beside the pixels, which stay as decoded.
    if (img) img->orientation = orientationOf({reinterpret_cast<const uint8_t*>(data->data()), data->size()});
    return img;
}

} // namespace tarvelo

/*
 * Decodes JPEG files into 24-bit bitmaps and copies pictures stretched onto a canvas. CarregaJPEG
 * opens the file and lets decode run libjpeg with an error manager whose exit long-jumps back into
 * decode. Only after a full decode does it size the bitmap and copy the pixel rows into it.
 * EsticaBitmap does not depend on the decoder.
 */
#include "reports/report_pictures.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "platform/files/name_open.h"

namespace reports {

namespace {

// manager must stay the first member: libjpeg hands the error routine a pointer to it, and
// onJpegError casts that pointer back to the whole JpegError.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr info) {
    JpegError* error = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, error->message);
    // Jumps back to the setjmp in decode, so libjpeg's default exit routine never runs.
    std::longjmp(error->jump, 1);
}

// Warnings are dropped.
void onJpegMessage(j_common_ptr) {}

// The decoding itself, kept free of objects with destructors: libjpeg leaves
// it by a long jump on an error. Fills `pixels` (rows of RGB bytes, which the
// caller sized once the header is known through `sizeFor`).
bool decode(std::FILE* file, JpegError& error, int& width, int& height, std::vector<unsigned char>* pixels) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = onJpegError;
    error.manager.output_message = onJpegMessage;
    // A nonzero return means onJpegError jumped here with the message already written.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&info);
    // Sizes are checked before the buffer is allocated, so at most 20000 * 3 * 20000 bytes are
    // ever asked for.
    if (info.output_width == 0 || info.output_height == 0 || info.output_width > kMaxJpegSide ||
        info.output_height > kMaxJpegSide) {
        std::strcpy(error.message, "picture too large");
        jpeg_destroy_decompress(&info);
        return false;
    }
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    pixels->resize(static_cast<size_t>(width) * 3 * static_cast<size_t>(height));
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        // Rows lie width * 3 bytes apart in the vector, filled one scanline per call.
        JSAMPROW row = pixels->data() + static_cast<size_t>(info.output_scanline) * 3 * static_cast<size_t>(width);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

void CarregaJPEG(const std::string& path, platform::TBitmap& bitmap) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        platform::openNameStream(path, "rb", platform::NameKinds::FilesOnly), &std::fclose);
    if (!file) throw platform::Exception("Cannot open picture: " + path);
    JpegError error{};
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    if (!decode(file.get(), error, width, height, &pixels))
        throw platform::Exception("JPEG error: " + std::string(error.message) + ": " + path);
    bitmap.setPixelFormat(platform::pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = bitmap.ScanLine(y);
        const unsigned char* in = pixels.data() + static_cast<size_t>(y) * 3 * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            // Each pixel's three bytes are written in the reverse order of libjpeg's RGB output.
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
}

void EsticaBitmap(platform::TCanvas& canvas, const QImage& picture, int x, int y, int w, int h) {
    // A null picture or a zero width or height draws nothing.
    if (picture.isNull() || w == 0 || h == 0) return;
    // The caller's CopyMode is restored after the copy.
    const std::uint32_t mode = canvas.CopyMode;
    canvas.CopyMode = platform::cmSrcCopy;
    canvas.CopyImage({x, y, x + w, y + h}, picture, {0, 0, picture.width(), picture.height()});
    canvas.CopyMode = mode;
}

}  // namespace reports

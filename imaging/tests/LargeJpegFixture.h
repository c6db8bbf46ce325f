#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

// Writes a JPEG of one flat colour, a row at a time, so that a picture of
// a hundred megapixels is made in well under a second and with one row of
// memory. The file is a plain baseline JPEG as a camera writes it.
inline bool WriteFlatJpeg(const std::string& path, int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b)
{
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    struct Encoder {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        std::jmp_buf jump{};
        bool created = false;
        ~Encoder()
        {
            if (created)
                jpeg_destroy_compress(&c);
        }
        [[noreturn]] static void Fail(j_common_ptr cinfo)
        {
            std::longjmp(static_cast<Encoder*>(cinfo->client_data)->jump, 1);
        }
    };
    auto enc = std::make_unique<Encoder>();
    std::vector<JSAMPLE> row(size_t(width) * 3);
    for (int32_t x = 0; x < width; ++x) {
        row[size_t(x) * 3] = r;
        row[size_t(x) * 3 + 1] = g;
        row[size_t(x) * 3 + 2] = b;
    }
    enc->c.err = jpeg_std_error(&enc->err);
    enc->err.error_exit = Encoder::Fail;
    enc->c.client_data = enc.get();
    if (setjmp(enc->jump))
        return false;
    jpeg_create_compress(&enc->c);
    enc->created = true;
    jpeg_stdio_dest(&enc->c, file.get());
    enc->c.image_width = JDIMENSION(width);
    enc->c.image_height = JDIMENSION(height);
    enc->c.input_components = 3;
    enc->c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&enc->c);
    jpeg_set_quality(&enc->c, 80, TRUE);
    jpeg_start_compress(&enc->c, TRUE);
    JSAMPROW rows[1] = {row.data()};
    while (enc->c.next_scanline < enc->c.image_height)
        jpeg_write_scanlines(&enc->c, rows, 1);
    jpeg_finish_compress(&enc->c);
    return std::fflush(file.get()) == 0;
}

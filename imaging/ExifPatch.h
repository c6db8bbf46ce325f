#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace imaging {

// Edits the EXIF block of a JPEG in place, without changing its size.
class ExifPatch {
public:
    // After the pixels were turned: the Orientation tag says 1 (as stored)
    // and the pixel sizes (the main ones and the EXIF ones) say w x h.
    // Touches only the first "Exif" APP1 segment; a JPEG without one, or
    // with one that cannot be read, is left as it is. True when a block was
    // found and read through.
    static bool AfterTurn(std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height);

    // The same on an APP1 payload ("Exif\0\0" and the TIFF data).
    static bool AfterTurnPayload(uint8_t* payload, size_t size, uint32_t width, uint32_t height);

    // The Orientation tag (1..8) of a JPEG's EXIF block; 1 without one.
    static int Orientation(const uint8_t* jpeg, size_t size);

    // Where the first "Exif" APP1 payload lies in a JPEG (after its length
    // field); false when there is none before the first scan.
    static bool FindExifPayload(const uint8_t* jpeg, size_t size, size_t& offset, size_t& length);

    // Where the JPEG thumbnail of the EXIF block (IFD1) lies in the file;
    // false when there is none or its place does not lie inside the block
    // or does not start like a JPEG.
    static bool FindThumbnail(const uint8_t* jpeg, size_t size, size_t& offset, size_t& length);

    // How many bytes a new thumbnail may take in the old one's place: its
    // length, and the zero bytes after it when they run to the end of the
    // block (left by a shorter thumbnail written before); 0 without one.
    static size_t ThumbnailRoom(const uint8_t* jpeg, size_t size);

    // Puts `thumb` in the place of the EXIF thumbnail: written where the old
    // one starts, the rest of the old bytes zeroed, IFD1's length (and an
    // IFD1 Orientation tag, to 1) updated; the block keeps its size. False,
    // with nothing written, when there is no thumbnail (as FindThumbnail) or
    // the new one is longer than ThumbnailRoom or does not start like a JPEG.
    static bool ReplaceThumbnail(std::vector<uint8_t>& jpeg, const uint8_t* thumb, size_t thumbSize);

    // The same on an APP1 payload ("Exif\0\0" and the TIFF data).
    static bool ReplaceThumbnailPayload(uint8_t* payload, size_t size, const uint8_t* thumb, size_t thumbSize);

    // Unlinks IFD1 (IFD0's next-IFD link becomes 0), so that the block has
    // no thumbnail; false when there is no EXIF block whose IFD0 can be read.
    static bool DropThumbnail(std::vector<uint8_t>& jpeg);

    // The same on an APP1 payload.
    static bool DropThumbnailPayload(uint8_t* payload, size_t size);
};

}  // namespace imaging

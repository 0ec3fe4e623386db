#include "media/png_file.h"

#include <QImage>
#include <QImageWriter>
#include <QString>

namespace tarnwic::media {

bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height,
              int compression, std::string& error) {
    error.clear();
    if (width <= 0 || height <= 0) {
        error = "cannot write " + path + ": the picture is empty";
        return false;
    }
    // 0x00BBGGRR in memory on a little-endian machine is the byte order R, G,
    // B, X: exactly RGBX8888, so the buffer is wrapped, not converted.
    const QImage image(reinterpret_cast<const uchar*>(pixels), width, height,
                       static_cast<qsizetype>(width) * 4, QImage::Format_RGBX8888);
    QImageWriter writer(QString::fromStdString(path), "png");
    // The PNG writer takes its zlib level from the quality as
    // (100 - quality) x 9 / 91; this is the quality that gives the level asked for.
    const int level = compression < 0 ? 0 : (compression > 9 ? 9 : compression);
    writer.setQuality(100 - (level * 91 + 8) / 9);
    if (!writer.write(image)) {
        error = "cannot write " + path + ": " + writer.errorString().toStdString();
        return false;
    }
    return true;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& pixels,
             std::string& error) {
    error.clear();
    QImage image;
    if (!image.load(QString::fromStdString(path), "png")) {
        error = "cannot read " + path + " as a PNG picture";
        return false;
    }
    image = image.convertToFormat(QImage::Format_RGBX8888);
    width = image.width();
    height = image.height();
    pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < width; ++x) {
            const uchar* p = row + 4 * x;
            pixels[static_cast<size_t>(y) * width + x] = static_cast<uint32_t>(p[0]) |
                                                         static_cast<uint32_t>(p[1]) << 8 |
                                                         static_cast<uint32_t>(p[2]) << 16;
        }
    }
    return true;
}

}  // namespace tarnwic::media

#include "boardfiles/imagefiles.h"

#include <chrono>
#include <future>
#include <system_error>
#include <mutex>
#include <thread>
#include <utility>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include "platform/pictures.h"
#include "services/files.h"
#include "services/longwork.h"
#include "services/textutil.h"

namespace boardfiles {

namespace {

void pause() {
    if (services::fileretry.fileretrypause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(services::fileretry.fileretrypause));
}

int tries() { return std::max(1, services::fileretry.fileretries); }

// The table of writers is rebuilt at every try, also by the gallery's workers side by side: one
// at a time, and a reader takes what it needs from it under the same lock.
std::mutex encoderguard;

// The extensions each writer answers to beyond its own name: the JPEG and TIFF families.
std::vector<std::string> patternsof(const std::string& format) {
    if (format == "jpeg" || format == "jpg") return {"JPG", "JPEG", "JPE", "JFIF"};
    if (format == "tif" || format == "tiff") return {"TIF", "TIFF"};
    return {services::uppercase(format)};
}

// Lays a picture with transparency on white; the board knows no transparency. A picture of 32
// bits a pixel is changed where it lies, so the largest picture the budget lets in is never held
// twice; one of fewer bits a pixel is converted on this thread alone (platform::rgb32).
QImage opaque(QImage image) {
    if (!image.hasAlphaChannel()) {
        if (image.depth() < 32) return platform::rgb32(std::move(image));
        image.convertTo(QImage::Format_RGB32);
        return image;
    }
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32);
    if (image.isNull()) return image;
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A pixel that covers all stays as it is (its alpha is already opaque's).
            if (qAlpha(row[x]) == 255) continue;
            const QRgb colour = premultiplied ? row[x] : qPremultiply(row[x]);
            // The white shows through as much as the colour does not cover.
            const int white = 255 - qAlpha(colour);
            row[x] = qRgb(qRed(colour) + white, qGreen(colour) + white, qBlue(colour) + white);
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

} // namespace

int initencoders() {
    encodertable table;
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    for (const QByteArray& f : formats) {
        const std::string format = services::lowercase(f.toStdString());
        const int index = int(table.encoderids.size());
        table.encoderids.push_back(format);
        // A pattern two writers claim stays with the first (Qt lists "jpeg" and "jpg" both).
        for (const std::string& ext : patternsof(format)) table.encoderpatterns.emplace("*." + ext, index);
    }
    const bool any = !table.encoderids.empty();
    std::lock_guard<std::mutex> hold(encoderguard);
    encoders = std::move(table);
    return any ? 1 : 0;
}

namespace {

// What one load found: the picture (null when none came), and how often the file was read.
struct loadedpicture {
    QImage image;
    bool whole = false;
    platform::fileversion version;
    int tries = 0;
    picturereadstate::failure failed = picturereadstate::failure::unreadable;
};

// The tries of one load; it touches nothing but the file and the table of writers, so that it
// runs on any thread.
loadedpicture readtries(const std::string& filename, const std::function<QSize(QSize)>& shown) {
    loadedpicture loaded;
    for (int t = 0; t < tries(); ++t) {
        if (initencoders() != 0) {
            // The picture's room in the memory account stays held until its 32-bit copy is made.
            platform::picturekeeper keep;
            platform::picturefile picture = platform::readpicture(filename, shown);
            ++loaded.tries;
            loaded.failed = picture.status == platform::picturestatus::toolarge ? picturereadstate::failure::toolarge
                            : picture.status == platform::picturestatus::undecodable ||
                                    picture.status == platform::picturestatus::notafile
                                ? picturereadstate::failure::nopicture
                                : picturereadstate::failure::unreadable;
            // Only a file that could not be opened or read is tried again: bytes read whole that
            // hold no picture, a picture too large for the machine, or a name that holds no file
            // (a folder, a pipe, a device) stay so and are refused at once.
            if (picture.status == platform::picturestatus::toolarge ||
                picture.status == platform::picturestatus::undecodable ||
                picture.status == platform::picturestatus::notafile)
                break;
            if (picture.ok()) {
                QImage image = opaque(std::move(picture.image));
                if (!image.isNull()) {
                    loaded.image = std::move(image);
                    loaded.whole = picture.whole;
                    loaded.version = picture.version;
                    loaded.failed = picturereadstate::failure::none;
                    return loaded;
                }
            }
        }
        pause();
    }
    return loaded;
}

} // namespace

namespace {

// The box takes what a reading found, on the caller's thread.
bool takeloaded(loadedpicture& loaded, platform::Surface& box, bool* whole, platform::fileversion* version) {
    if (whole) *whole = false;
    pictureread.tries = loaded.tries;
    pictureread.failed = loaded.failed;
    if (loaded.image.isNull()) {
        box.image() = QImage();
        return false;
    }
    box.image() = std::move(loaded.image);
    if (whole) *whole = loaded.whole;
    if (version) *version = loaded.version;
    return true;
}

} // namespace

bool loadimage(platform::Surface& box, const std::string& filename, const std::function<QSize(QSize)>& shown,
               bool* whole, platform::fileversion* version) {
    // The reading, the decoding and the scaling run on a worker while the window's thread stays
    // in its loop; the box takes the picture back on the caller's thread.
    loadedpicture loaded = services::waitforwork([&] { return readtries(filename, shown); });
    return takeloaded(loaded, box, whole, version);
}

struct earlyimage::reading {
    std::future<loadedpicture> result;
};

earlyimage::earlyimage(std::string filename) : name(std::move(filename)) {
    try {
        auto begun = std::make_unique<reading>();
        begun->result = std::async(std::launch::async, [file = name] { return readtries(file, nullptr); });
        pending = std::move(begun);
    } catch (const std::system_error&) {
        pending.reset();
    }
}

earlyimage::~earlyimage() = default;

bool earlyimage::take(platform::Surface& box, bool* whole, platform::fileversion* version) {
    if (!pending || !pending->result.valid()) return loadimage(box, name, nullptr, whole, version);
    std::future<loadedpicture> result = std::move(pending->result);
    pending.reset();
    loadedpicture loaded = result.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                               ? result.get()
                               : services::waitforwork([&result] { return result.get(); });
    return takeloaded(loaded, box, whole, version);
}

QByteArray encodeimage(const platform::Surface& box, const std::string& extension, int quality) {
    const std::string ext = services::uppercase(services::trimblanks(extension));
    std::string format;
    {
        std::lock_guard<std::mutex> hold(encoderguard);
        const auto found = encoders.encoderpatterns.find("*." + ext);
        if (found == encoders.encoderpatterns.end() || std::size_t(found->second) >= encoders.encoderids.size())
            return {};
        format = encoders.encoderids[std::size_t(found->second)];
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArray::fromStdString(format));
    const std::string lower = " " + services::lowercase(ext) + " ";
    if (std::string(" jpg jpeg jpe jfif ").find(lower) != std::string::npos) writer.setQuality(quality);
    if (box.image().isNull() || !writer.write(box.image())) return {};
    return bytes;
}

namespace {

bool savepicture(const platform::Surface& box, const std::string& path, bool exact, int quality) {
    if (!exact && services::makepath(path) != 0) return false;
    // Only the file's own name holds its extension ("board001.tmb.png" is a PNG file).
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const std::string extension = path.substr(dot + 1);
    for (int t = 0; t < tries(); ++t) {
        if (initencoders() != 0) {
            const QByteArray bytes = encodeimage(box, extension, quality);
            if (!bytes.isEmpty()) {
                // The write has its own retries; its failure ends the save with the old file whole.
                int err = 0;
                const std::string text(bytes.constData(), std::size_t(bytes.size()));
                if (exact)
                    services::writefileexact(path, text, true, &err);
                else
                    services::writefile(path, text, true, &err);
                return err == 0;
            }
        }
        pause();
    }
    return false;
}

} // namespace

bool saveimage(const platform::Surface& box, const std::string& filename, int quality) {
    return savepicture(box, services::normpath(filename), false, quality);
}

bool saveimageexact(const platform::Surface& box, const std::string& path, int quality) {
    return savepicture(box, path, true, quality);
}

} // namespace boardfiles

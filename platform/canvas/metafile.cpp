/*
 * Each canvas call is drawn onto a white RGB32 image and also handed to an EmfRecorder sink, so
 * pixel reads work while the EMF is built. Close() flushes pending pixel writes, detaches the
 * canvas and packs the recorder's bytes with the image into an EnhMetaFile. TMetafile then writes
 * those bytes to a file or the clipboard, and throws when it has no handle.
 */
#include "platform/canvas/metafile.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/files/file_stream.h"
#include "platform/files/paths.h"

namespace platform {

TMetafileCanvas::TMetafileCanvas(std::int32_t width, std::int32_t height, const std::string& description)
    : image_(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32), recorder_(width, height, description) {
    image_.fill(Qt::white);
    canvas_.setTarget(&image_);
    canvas_.setSink(&recorder_);
}

TMetafileCanvas::~TMetafileCanvas() { canvas_.setSink(nullptr); }

HENHMETAFILE TMetafileCanvas::Close() {
    if (closed_) throw Exception("The metafile canvas is already closed");
    // This flush must come before the sink is detached, or pixels written straight into the image
    // would never reach the recorder as an image record.
    canvas_.FlushWrittenPixels();
    canvas_.setSink(nullptr);
    canvas_.setTarget(nullptr);
    // finish() leaves the recorder empty, so a second Close is refused rather than handing out an
    // empty file.
    closed_ = true;
    auto file = std::make_unique<EnhMetaFile>();
    file->bytes = recorder_.finish();
    file->picture = std::move(image_);
    return file;
}

const std::string& TMetafile::Bytes() const {
    if (!Handle) throw EStreamError("The metafile holds no picture");
    return Handle->bytes;
}

void TMetafile::SaveToFile(const std::string& path) const {
    SaveBytesToFile(resolveFilePath(path), Bytes());
}

void TMetafile::CopyToClipboard() const {
    if (!Handle) throw Exception("The metafile holds no picture");
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/x-emf"), QByteArray(Handle->bytes.data(), static_cast<qsizetype>(Handle->bytes.size())));
    // A null picture puts only the EMF data on the clipboard.
    if (!Handle->picture.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        Handle->picture.save(&buffer, "PNG");
        data->setData(QStringLiteral("image/png"), png);
    }
    QGuiApplication::clipboard()->setMimeData(data);
}

}  // namespace platform

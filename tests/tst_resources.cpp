// SPDX-License-Identifier: MIT
// The pictures linked into the program: where they live, what they hold and how
// they are stored in the resource collection.

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QResource>
#include <QtEndian>
#include <QtTest>

namespace {

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr int kChunkFrameSize = 12; // length, type and CRC around the data
constexpr int kIhdrBitDepthOffset = 8;
constexpr int kIhdrColourTypeOffset = 9;
constexpr int kIhdrInterlaceOffset = 12;
constexpr quint8 kColourTypeRgba = 6;

struct PngChunk
{
    QByteArray type;
    QByteArray data;
};

// Splits a PNG stream into its chunks; an empty list means the stream is broken.
QList<PngChunk> pngChunks(const QByteArray &png)
{
    QList<PngChunk> chunks;
    if (!png.startsWith(kPngSignature))
        return {};
    int pos = kPngSignature.size();
    while (pos < png.size()) {
        if (png.size() - pos < kChunkFrameSize)
            return {};
        const auto length = qFromBigEndian<quint32>(png.constData() + pos);
        if (length > quint32(png.size() - pos - kChunkFrameSize))
            return {};
        chunks.append({png.mid(pos + 4, 4), png.mid(pos + 8, int(length))});
        pos += kChunkFrameSize + int(length);
    }
    return chunks;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void images_data();
    void images();
    void imagesDirectoryHoldsOnlyThePictures();
};

void TestResources::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("side");

    QTest::newRow("picker, window icon") << QStringLiteral(":/Images/picker.png") << 256;
    QTest::newRow("copy, button icon") << QStringLiteral(":/Images/copy.png") << 128;
}

void TestResources::images()
{
    QFETCH(QString, path);
    QFETCH(int, side);

    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), QSize(side, side));
    QVERIFY(image.hasAlphaChannel());
    // Drawn on a transparent background, not on a filled square.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(side - 1, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255);

    // Already deflated PNG data gains nothing from compression; kept as it is.
    QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    const QByteArray png(reinterpret_cast<const char *>(resource.data()), int(resource.size()));
    const QList<PngChunk> chunks = pngChunks(png);
    QVERIFY2(!chunks.isEmpty(), "not a well-formed PNG stream");
    QCOMPARE(chunks.first().type, QByteArray("IHDR"));
    QCOMPARE(chunks.last().type, QByteArray("IEND"));
    for (const PngChunk &chunk : chunks) {
        QVERIFY2(chunk.type == "IHDR" || chunk.type == "IDAT" || chunk.type == "IEND",
                 "unexpected chunk " + chunk.type);
    }
    const QByteArray &header = chunks.first().data;
    QCOMPARE(quint8(header.at(kIhdrBitDepthOffset)), quint8(8));
    QCOMPARE(quint8(header.at(kIhdrColourTypeOffset)), kColourTypeRgba);
    QCOMPARE(quint8(header.at(kIhdrInterlaceOffset)), quint8(0));
}

void TestResources::imagesDirectoryHoldsOnlyThePictures()
{
    const QDir images(QStringLiteral(":/Images"));
    QVERIFY(images.exists());
    QCOMPARE(images.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                              QDir::Name),
             QStringList({QStringLiteral("copy.png"), QStringLiteral("picker.png")}));
}

QTEST_APPLESS_MAIN(TestResources)
#include "tst_resources.moc"

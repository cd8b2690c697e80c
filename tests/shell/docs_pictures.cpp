// Writes a snapshot small enough to keep in the repository: at most 256 colours, the ones the
// picture uses most (flat fills and the ramps of antialiased text), each pixel mapped to the
// nearest, compressed as far as PNG goes.
//   usage: docs_pictures IN.png OUT.png
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

QList<QRgb> mostUsedColours(const QImage& image, int count) {
    std::unordered_map<QRgb, int> uses;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) ++uses[line[x]];
    }
    std::vector<std::pair<QRgb, int>> byUse(uses.begin(), uses.end());
    std::sort(byUse.begin(), byUse.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QList<QRgb> table;
    for (const auto& [colour, n] : byUse) {
        if (table.size() == count) break;
        table.push_back(colour);
    }
    return table;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: docs_pictures IN.png OUT.png\n");
        return 2;
    }
    const QImage image = QImage(argv[1]).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "could not read %s\n", argv[1]);
        return 1;
    }
    const QImage reduced =
        image.convertToFormat(QImage::Format_Indexed8, mostUsedColours(image, 256), Qt::ThresholdDither);
    QImageWriter writer(argv[2], "png");
    writer.setQuality(0);  // the highest compression
    if (!writer.write(reduced)) {
        std::fprintf(stderr, "could not write %s: %s\n", argv[2], qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}

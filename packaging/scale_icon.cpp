// Build-time tool: enlarges the program's 32 × 32 pencil icon by a whole factor, pixel by pixel,
// so the larger theme icons stay as sharp as the original.
#include <QImage>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <icon.png> <size> <out.png>\n", argv[0]);
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    const int size = std::atoi(argv[2]);
    if (source.isNull() || source.width() != source.height() || size < source.width() ||
        size % source.width() != 0) {
        std::fprintf(stderr, "%s: cannot enlarge %s to %s pixels by a whole factor\n", argv[0],
                     argv[1], argv[2]);
        return 1;
    }
    // Nearest-neighbour sampling: every source pixel becomes a block, with no blended edges.
    const QImage icon = source.convertToFormat(QImage::Format_ARGB32)
                            .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!icon.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}

/*
 * Turns a symbol's name, a colour and a size into a pixmap. pixmap looks in Qt's pixmap cache
 * first; on a miss it gets an SVG from svgFor, renders it and repaints its shape in the wanted
 * colour. svgFor prefers the built-in drawings to the icon theme's files and ends with a built-in
 * fallback, so a missing file still yields a picture. The cache is shared by the whole application
 * and belongs to the main thread, so pixmap must be called there.
 */
#include "views/Symbols.h"

#include <QFile>
#include <QPixmapCache>
#include <QPainter>
#include <QSvgRenderer>

#include <bit>
#include <map>
#include <string>

namespace parlendo::symbols {
namespace {

// File names are appended directly, so the closing slash is needed.
constexpr const char* kAdwaita = "/usr/share/icons/Adwaita/scalable/";

// Our own drawings, for symbols the icon theme lacks. 16 × 16 view box, black on transparent.
const std::map<std::string_view, const char*>& ownDrawings() {
    // Built on the first call and kept until the program ends. The keys are views of string
    // literals, which outlive the map, so a lookup by string_view copies no text; a key taken from
    // a temporary string would dangle.
    static const std::map<std::string_view, const char*> drawings = {
        {"waveform",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><g stroke="#000" stroke-width="1.6" stroke-linecap="round"><path d="M2 7v2M5 4.5v7M8 2v12M11 5v6M14 7v2"/></g></svg>)svg"},
        {"waveform.circle",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><circle cx="8" cy="8" r="7" fill="none" stroke="#000" stroke-width="1.3"/><g stroke="#000" stroke-width="1.3" stroke-linecap="round"><path d="M4.5 7.2v1.6M6.5 5.5v5M8.5 4v8M10.5 6v4M12 7.3v1.4"/></g></svg>)svg"},
        {"waveform.circle.fill",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path fill-rule="evenodd" d="M8 .5a7.5 7.5 0 1 0 .001 0zM3.85 6.55h1.3v2.9h-1.3zM5.85 4.85h1.3v6.3h-1.3zM7.85 3.35h1.3v9.3h-1.3zM9.85 5.35h1.3v5.3h-1.3zM11.35 6.65h1.3v2.7h-1.3z"/></svg>)svg"},
        {"at",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><g fill="none" stroke="#000" stroke-width="1.4"><circle cx="8" cy="8" r="2.6"/><path d="M10.6 8v1.2a1.8 1.8 0 0 0 3.6 0V8a6.2 6.2 0 1 0-2.4 4.9"/></g></svg>)svg"},
        {"sparkles",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M6 1.5l1.3 3.7L11 6.5 7.3 7.8 6 11.5 4.7 7.8 1 6.5l3.7-1.3z"/><path d="M12 9l.7 1.8 1.8.7-1.8.7L12 14l-.7-1.8-1.8-.7 1.8-.7z"/></svg>)svg"},
        {"bubble.left",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M3 2.5h10a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2H7l-3.5 3v-3H3a2 2 0 0 1-2-2v-5a2 2 0 0 1 2-2z" fill="none" stroke="#000" stroke-width="1.3" stroke-linejoin="round"/></svg>)svg"},
        {"mic.fill",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="5.5" y="1" width="5" height="9" rx="2.5"/><path d="M3.5 7.5a4.5 4.5 0 0 0 9 0M8 12v3M5.5 15h5" fill="none" stroke="#000" stroke-width="1.3" stroke-linecap="round"/></svg>)svg"},
        {"stop.fill", R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><rect x="3" y="3" width="10" height="10" rx="2"/></svg>)svg"},
        {"chevron.right",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M6 3l5 5-5 5" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg"},
        // The theme's close mark fills only the middle half of its box: a smudge at small sizes.
        {"xmark",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M2.5 2.5l11 11M13.5 2.5l-11 11" stroke="#000" stroke-width="2" stroke-linecap="round"/></svg>)svg"},
        {"xmark.circle.fill",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path fill-rule="evenodd" d="M8 .5a7.5 7.5 0 1 1 0 15a7.5 7.5 0 1 1 0-15zM5.95 11.18L8 9.13l2.05 2.05 1.13-1.13L9.13 8l2.05-2.05-1.13-1.13L8 6.87 5.95 4.82 4.82 5.95 6.87 8 4.82 10.05z"/></svg>)svg"},
        {"globe",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><g fill="none" stroke="#000" stroke-width="1.2"><circle cx="8" cy="8" r="6.5"/><ellipse cx="8" cy="8" rx="2.8" ry="6.5"/><path d="M1.5 8h13M2.6 4.6h10.8M2.6 11.4h10.8"/></g></svg>)svg"},
        // Provider marks of our own: an apple with its leaf, and a "G" ring with its bar.
        {"apple.logo",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M8.7 3.7c0-1.4 1-2.5 2.3-2.7.1 1.4-1 2.6-2.3 2.7z"/><path d="M8 4.7c-.9 0-1.7-.5-2.6-.5C3.7 4.2 2.2 5.7 2.2 8.3c0 3.1 2 6.7 3.6 6.7.9 0 1.3-.6 2.2-.6.9 0 1.3.6 2.2.6 1.5 0 2.8-2.4 3.4-3.9-1.4-.6-2.2-1.8-2.2-3.3 0-1.2.6-2.2 1.6-2.8-.7-.9-1.7-1.4-2.8-1.4-.9 0-1.6.5-2.2.5z"/></svg>)svg"},
        {"google.logo",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M14.6 6.6H8.2v2.8h3.6A4 4 0 1 1 10.6 5l2-2A6.8 6.8 0 1 0 14.8 8c0-.5 0-.9-.2-1.4z"/></svg>)svg"},
        {"chevron.down",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M3 6l5 5 5-5" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/></svg>)svg"},
        {"checkmark.circle.fill",
         R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path fill-rule="evenodd" d="M8 0.5a7.5 7.5 0 1 0 0.001 0zM4.00 8.80L7.03 11.83L12.03 6.37L10.77 5.23L6.97 9.37L5.20 7.60z"/></svg>)svg"},
    };
    return drawings;
}

// Symbols drawn by the Adwaita icon theme (adwaita-icon-theme, LGPL-3 / CC-BY-SA-3).
const std::map<std::string_view, const char*>& themeIcons() {
    // Paths are relative to kAdwaita. A name that is also in ownDrawings never reaches this table,
    // because svgFor looks there first.
    static const std::map<std::string_view, const char*> icons = {
        {"gear", "emblems/emblem-system-symbolic.svg"},
        {"doc.on.doc", "actions/edit-copy-symbolic.svg"},
        {"doc.on.clipboard", "actions/edit-paste-symbolic.svg"},
        {"trash", "places/user-trash-symbolic.svg"},
        {"magnifyingglass", "actions/edit-find-symbolic.svg"},
        {"envelope", "status/mail-unread-symbolic.svg"},
        {"doc.text", "mimetypes/x-office-document-symbolic.svg"},
        {"note.text", "mimetypes/text-x-generic-symbolic.svg"},
    };
    return icons;
}

// Tries the built-in table, then the theme file, then "sparkles". A theme name whose file cannot
// be opened falls through to the last step just as an unknown name does. That step uses at(),
// which throws if the key is absent, so "sparkles" must stay in ownDrawings.
QByteArray svgFor(std::string_view name) {
    if (const auto own = ownDrawings().find(name); own != ownDrawings().end()) return QByteArray(own->second);
    if (const auto icon = themeIcons().find(name); icon != themeIcons().end()) {
        QFile file(QString(kAdwaita) + icon->second);
        if (file.open(QIODevice::ReadOnly)) return file.readAll();
    }
    // The theme is missing or the name unknown: never leave a button blank.
    return QByteArray(ownDrawings().at("sparkles"));
}

}  // namespace

// Tells whether a name is in one of the tables, not whether its file exists: "trash" is known even
// without the Adwaita theme installed, and is then drawn as sparkles.
bool isKnown(std::string_view name) { return ownDrawings().count(name) || themeIcons().count(name); }

// pixelSize is the side in logical pixels. The cache key holds everything that affects the result:
// name, colour, size and ratio. The colour goes in with its alpha, so one symbol at two opacities
// makes two entries; any new parameter that changes the drawing must join the key too.
QPixmap pixmap(std::string_view name, const QColor& color, int pixelSize, qreal devicePixelRatio) {
    // Every card draws the same few symbols: render each once.
    // Of whole numbers, the ratio by its bits: writing decimals cost more than the lookup.
    const QString key = "symbol:" + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + ':' +
                        QString::number(color.rgba(), 16) + ':' + QString::number(pixelSize) + ':' +
                        QString::number(std::bit_cast<quint64>(devicePixelRatio), 16);
    QPixmap result;
    // The cache has a size limit and may drop entries at any time, so a miss is normal and simply
    // renders again.
    if (QPixmapCache::find(key, &result)) return result;
    // The side in device pixels, rounded to a whole number: 14 at 2.0 gives 28, and 10 at 1.25
    // gives 12.5, rounded to 13.
    const int size = qRound(pixelSize * devicePixelRatio);
    result = QPixmap(size, size);
    // A new pixmap's contents are undefined. Clearing it to transparent also provides the alpha
    // that the recolouring below relies on.
    result.fill(Qt::transparent);
    QSvgRenderer renderer(svgFor(name));
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // Symbolic drawings are one colour: keep their shape, paint it in ours.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps the new colour only in proportion to the alpha already there. Empty pixels
    // stay empty, and a smoothed edge pixel at half alpha becomes the new colour at half its
    // opacity.
    painter.fillRect(result.rect(), color);
    // The painter has to let go of the pixmap before its ratio is changed and it is shared with
    // the cache.
    painter.end();
    // Set only after painting, since the rectangles above are in device pixels. With a ratio of
    // 2.0 set beforehand, the painter would scale them and draw the symbol at twice the size,
    // mostly outside the pixmap.
    result.setDevicePixelRatio(devicePixelRatio);
    // The result is returned whether or not the cache accepts it; a refused pixmap is just
    // rendered again next time.
    QPixmapCache::insert(key, result);
    return result;
}

}  // namespace parlendo::symbols

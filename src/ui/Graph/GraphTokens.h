#pragma once

#include <QColor>
#include <QUuid>

struct ThemedColor;

// The graph's colours for one appearance. Shared design tokens are resolved for
// that appearance; the fixed hues are brighter in dark so they hold on a dark page.
struct GraphTokens {
    QColor nodeDoc, nodeLink, nodeNote, nodeImage, nodeDocument;
    QColor edgeMention, edgeSemantic, edgeAiTyped, edgeManual, edgeFeatured;
    QColor surface, ink, secondary, line, halo;

    static GraphTokens forAppearance(bool dark);
    // An item's dot colour, fixed by its id so it survives rebuilds, launches and appearances.
    static const ThemedColor &dotColor(const QUuid &id);
    static int dotColorIndex(const QUuid &id);
};

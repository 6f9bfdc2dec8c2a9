#pragma once

#include <QString>

// Qt reads "&" in a button, check box or action label as a mnemonic marker: "Agree & continue" would
// show as "Agree _continue" and take Alt+Space. Texts from the text tables and catalogs are plain
// text, so every one of them passes through buttonLabel on its way to such a label.
QString buttonLabel(const QString &plain);

// The text Qt shows for a label ("&&" as "&", a lone marker dropped): what the kit's
// self-painted buttons draw and measure.
QString shownButtonText(const QString &label);

#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace JsonNumber {

// Whole numbers as integer text ("3", minus zero as "0"), others in the shortest
// text that reads back as the same double.
QString toText(double value);

// The integer a JSON number holds, or nothing when it has a fraction or does not
// fit; JSON keeps no integer type, so 3.0 and 3 are the same integer here.
std::optional<qint64> toInteger(const QJsonValue &value);

bool isWhole(double value);

} // namespace JsonNumber

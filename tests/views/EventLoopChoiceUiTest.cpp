/*
 * Checks that the application runs without the GLib event dispatcher, and that QtEventLoopChoice
 * sets QT_NO_GLIB to 1 for its lifetime and puts the former state back when destroyed.
 */
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>

#include "WidgetApplication.h"
#include "views/EventLoopChoice.h"

namespace parlendo {
namespace {

TEST(EventLoopChoiceUiTest, ApplicationRunsQtsOwnLoop) {
    widgetApplication("offscreen");
    const QString loop = QAbstractEventDispatcher::instance()->metaObject()->className();
    EXPECT_FALSE(loop.contains("Glib", Qt::CaseInsensitive)) << loop.toStdString();
}

void setVariable(const std::optional<QByteArray>& value) {
    if (value) {
        qputenv("QT_NO_GLIB", *value);
    } else {
        qunsetenv("QT_NO_GLIB");
    }
}

// An unset variable gives nullopt, which keeps it apart from one set to an empty value.
std::optional<QByteArray> variable() {
    return qEnvironmentVariableIsSet("QT_NO_GLIB") ? std::optional(qgetenv("QT_NO_GLIB")) : std::nullopt;
}

// The programs this one opens inherit the environment it had.
TEST(EventLoopChoiceUiTest, EnvironmentIsPutBackOnceTheApplicationIsMade) {
    const std::optional<QByteArray> start = variable();
    // Covers both states to restore: an unset variable must end unset, and an existing 0 must
    // return.
    for (const std::optional<QByteArray>& before :
         {std::optional<QByteArray>(), std::optional<QByteArray>("0")}) {
        setVariable(before);
        {
            const QtEventLoopChoice choice;
            EXPECT_EQ(variable(), QByteArray("1"));
        }
        EXPECT_EQ(variable(), before);
    }
    setVariable(start);
}

}  // namespace
}  // namespace parlendo

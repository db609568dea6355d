/*
 * Pins down how a raw status line of a search turns into what is displayed: a text, an optional
 * progress value and a flag for work still running. The status is parsed as plain text, so its
 * wording is a contract with whatever produces it. An empty result means that the line yields
 * nothing to show.
 */
#include "DeepSearchDisplay.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

using DeepSearchDisplay::Shown;

TEST(DeepSearchDisplay, WhatEachStatusShows)
{
    const QString inProgress = QStringLiteral("Deep search in progress…");
    // Plain windows fill the first half by windows already finished: 12/12 gives 11/12 · 0.5 =
    // 11/24, and 30/12 is held at 0.5. A deep search with windows fills the second half: window
    // 1/2 at 8/16 gives 0.5 + 0.5 · (0 + 0.5) / 2 = 0.625. Without windows it uses the whole
    // range, so 4/16 is 0.25. A total of 0 gives no progress instead of a division by zero.
    const struct {
        const char *status;
        std::optional<Shown> shown;
    } rows[] = {
        { "Reading the file…", Shown { u"Reading the file…"_qs, std::nullopt, true } },
        { "Decoding the audio (4.1 MB)…", Shown { inProgress, std::nullopt, true } },
        { "Window 1/12 at 0 s…", Shown { inProgress, 0.0, true } },
        { "Window 12/12 at 88 s…", Shown { inProgress, 11.0 / 24, true } },
        { "Deep search window 2/2 (40 s), 16/16: speed ×0.84…", Shown { inProgress, 1.0, true } },
        { "Deep search window 1/2 (0 s), 8/16: tempo ×0.84…", Shown { inProgress, 0.625, true } },
        { "Deep search 16/16: speed ×0.84…", Shown { inProgress, 1.0, true } },
        { "Deep search 4/16: tempo ×0.92…", Shown { inProgress, 0.25, true } },
        { "Deep search: loading clip…", Shown { inProgress, std::nullopt, true } },
        { "Deep search: clip of 20.0 s, 16 variants…", Shown { inProgress, std::nullopt, true } },
        { "Matched at tempo ×1.04: Song by Artist",
            Shown { u"Found by deep search"_qs, std::nullopt, false } },
        { "Deep search matched with speed ×0.96",
            Shown { u"Found by deep search"_qs, std::nullopt, false } },
        { "Deep search: no match in 16 variants",
            Shown { u"Deep search found no match"_qs, std::nullopt, false } },
        { "Deep search failed: cannot allocate buffer",
            Shown { u"Deep search could not finish"_qs, std::nullopt, false } },
        { "Search interrupted: the app was closed",
            Shown { u"The search was interrupted"_qs, std::nullopt, false } },
        { "No match in 12 windows, 3 candidates", std::nullopt },
        { "Deep search 3/16: candidate list", std::nullopt },
        { "Something else", Shown { u"Something else"_qs, std::nullopt, false } },
        { "Still going…", Shown { u"Still going…"_qs, std::nullopt, true } },
        { "Window 0/0 at 0 s", Shown { inProgress, std::nullopt, true } },
        { "Window 30/12 at 0 s", Shown { inProgress, 0.5, true } },
        { "Window 0/12 at 0 s", Shown { inProgress, -0.5 / 12, true } },
        { "Deep search 20/16: overrun", Shown { inProgress, 1.0, true } },
        { "Deep search 3/0: x", Shown { inProgress, std::nullopt, true } },
        { "Deep search window 1/0 (0 s), 3/16: x", Shown { inProgress, std::nullopt, true } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        const auto shown = DeepSearchDisplay::shown(QString::fromUtf8(row.status));
        // The assertion ends the test on a mismatch, so past the check below both optionals hold a
        // value and can be dereferenced.
        ASSERT_EQ(shown.has_value(), row.shown.has_value());
        if (!shown)
            continue;
        EXPECT_EQ(shown->text, row.shown->text);
        EXPECT_EQ(shown->isRunning, row.shown->isRunning);
        ASSERT_EQ(shown->progress.has_value(), row.shown->progress.has_value());
        if (shown->progress) {
            EXPECT_NEAR(*shown->progress, *row.shown->progress, 1e-12);
        }
    }
}

/*
 * Fixes the written form that TranscriptPolisher gives dictated words under each structure name.
 * Every test hands expectPolished a table of spoken inputs and exact outputs for one structure.
 * The outputs are compared character by character, so line breaks, bullets and closing marks are
 * part of what is checked.
 */
#include "server/TranscriptPolisher.h"

#include <gtest/gtest.h>

namespace parlendo::standin {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

// Prints the structure and the input when a case fails, since the comparison alone would show only
// the two outputs.
void expectPolished(std::string_view structure, const std::vector<Case>& cases) {
    const TranscriptPolisher polisher;
    for (const Case& c : cases) {
        EXPECT_EQ(polisher.polish(c.input, structure), c.expected) << structure << ": " << c.input;
    }
}

// Spoken marks attach to the word before them, and a sentence end capitalises the next word:
// "second period third" becomes "second. Third". A mark with no word before it is dropped, a
// trailing comma turns into a full stop, and input made only of fillers or blanks gives an empty
// string, not a lone full stop. Existing capitals inside a sentence stay, and a first letter such
// as é, more than one byte in UTF-8, is capitalised too.
TEST(TranscriptPolisherTest, TextGetsSentenceCaseAndPunctuation) {
    expectPolished("text", {
                               {"hello world this is a test", "Hello world this is a test."},
                               {"  um so i think uh we're done  ", "So I think we're done."},
                               {"is it ready question mark yes it is full stop", "Is it ready? Yes it is."},
                               {"first comma second period third exclamation mark", "First, second. Third!"},
                               {"note colon buy milk", "Note: buy milk."},
                               {"Already fine. Keep Case!", "Already fine. Keep Case!"},
                               {"ends with a pause,", "Ends with a pause."},
                               {"i'm sure i'll go", "I'm sure I'll go."},
                               {"élan is a word", "Élan is a word."},
                               {"comma at the start", "At the start."},
                               {" \n\t ", ""},
                               {"um uh", ""},
                           });
}

TEST(TranscriptPolisherTest, UnknownStructuresAreWrittenAsText) {
    expectPolished("custom", {{"hello there", "Hello there."}});
}

// A sign-off counts only at the end: in the first case the early "thanks" stays in the body and
// "best regards anna" closes the mail. A missing greeting becomes "Hello," and a missing sign-off
// "Best regards,". Words such as "i" or "thank" after a greeting are not taken as names, and "hey
// bob thanks" leaves no body, so no empty paragraph is written.
TEST(TranscriptPolisherTest, EmailGetsGreetingBodyAndSignOffLines) {
    expectPolished(
        "email",
        {
            {"hi john thanks for the update i will send the report tomorrow best regards anna",
             "Hi John,\n\nThanks for the update I will send the report tomorrow.\n\nBest regards,\nAnna"},
            {"the meeting moved to monday", "Hello,\n\nThe meeting moved to monday.\n\nBest regards,"},
            {"dear team period the build is green thanks", "Dear Team,\n\nThe build is green.\n\nThanks,"},
            {"hello i wanted to ask about the invoice cheers",
             "Hello,\n\nI wanted to ask about the invoice.\n\nCheers,"},
            {"good morning sarah could you call me kind regards tom smith",
             "Good morning Sarah,\n\nCould you call me.\n\nKind regards,\nTom Smith"},
            {"hi thank you so much", "Hi,\n\nThank you so much.\n\nBest regards,"},
            {"hey bob thanks", "Hey Bob,\n\nThanks,"},
        });
}

// Lines break at sentence ends, at "and then" and at "new line", and the connecting words
// disappear. Full stops are dropped but a question mark stays. In the long case the comma becomes
// a break, giving lines of seven and six words. A connector with nothing around it leaves no
// bullet.
TEST(TranscriptPolisherTest, NotesBecomeShortBulletedLines) {
    expectPolished("notes",
                   {
                       {"buy milk period call the bank period", "- Buy milk\n- Call the bank"},
                       {"check the logs and then restart the server new line email ops",
                        "- Check the logs\n- Restart the server\n- Email ops"},
                       {"is the demo ready question mark", "- Is the demo ready?"},
                       {"one two three four five six seven comma eight nine ten eleven twelve thirteen",
                        "- One two three four five six seven\n- Eight nine ten eleven twelve thirteen"},
                       {"single item", "- Single item"},
                       {"and then", ""},
                   });
}

// Contractions are expanded with either the plain or the curly apostrophe, which is the three-byte
// sequence in the fourth case, and a leading capital is kept. The possessive in "team's" looks
// similar but must stay as it is.
TEST(TranscriptPolisherTest, FormalHasNoContractionsOrExclamations) {
    expectPolished("formal", {
                                 {"i can't come and we won't wait", "I cannot come and we will not wait."},
                                 {"don't worry it's fine we're here and they've left",
                                  "Do not worry it is fine we are here and they have left."},
                                 {"i'm gonna say i'd like that", "I am going to say I would like that."},
                                 {"Isn\xE2\x80\x99t that great exclamation mark", "Is not that great."},
                                 {"let's go, shall we", "Let us go, shall we."},
                                 {"the team's plan stands", "The team's plan stands."},
                             });
}

// A line break in the input becomes a space, while exclamation marks are kept, unlike in the
// formal style.
TEST(TranscriptPolisherTest, SocialIsOneParagraph) {
    expectPolished("social", {
                                 {"just shipped the new release\nso proud of the team exclamation mark",
                                  "Just shipped the new release so proud of the team!"},
                                 {"big news period more soon", "Big news. More soon."},
                             });
}

}  // namespace
}  // namespace parlendo::standin

// The declarative entry form of the tool windows: reading rules and the
// message of an unreadable entry.
#include "core/exceptions.h"
#include "gui/form.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

using namespace tarvik;

// Each row gives a rule, the typed text, the optional slice length and the expected Value; an
// absent expectation means readEntry must refuse the text. Without a length, `length` itself
// cannot be read, while Index still lifts negatives to 0 and lets large values through with no
// upper limit, as the 1e6 row shows.
TEST(Form, ReadingRules) {
    struct Case {
        ReadRule rule;
        const char* text;
        std::optional<long long> length;  // absent: a window without data
        std::optional<Value> expected;
    };
    // Worked rows: with length 10, Index reads "length-1.5" as 8.5 and expects 8, the even
    // neighbour, while "-3" and "12" are held at 0 and 10. Rounded sends 2.5 and -2.5 to 2 and -2
    // but 3.5 to 4. Complex keeps a whole "3" as an integer, unlike Real, which makes "3" a
    // double.
    const Case cases[] = {
        {ReadRule::Real, "1.5", 10, Value(1.5)},
        {ReadRule::Real, "length/4", 10, Value(2.5)},
        {ReadRule::Real, "3", 10, Value(3.0)},  // real mode: always a double
        {ReadRule::Real, "abc", 10, std::nullopt},
        {ReadRule::Real, "1e400", 10, std::nullopt},  // not finite
        {ReadRule::Real, "", 10, std::nullopt},
        {ReadRule::Rounded, "2.5", 10, Value(2LL)},  // half to even
        {ReadRule::Rounded, "3.5", 10, Value(4LL)},
        {ReadRule::Rounded, "-2.5", 10, Value(-2LL)},
        {ReadRule::Rounded, "length", 7, Value(7LL)},
        {ReadRule::Rounded, "1e19", 10, std::nullopt},  // beyond 64 bits
        {ReadRule::Rounded, "x", 10, std::nullopt},
        {ReadRule::Index, "-3", 10, Value(0LL)},  // limited to [0, length]
        {ReadRule::Index, "12", 10, Value(10LL)},
        {ReadRule::Index, "length-1.5", 10, Value(8LL)},
        {ReadRule::Index, "5", 10, Value(5LL)},
        {ReadRule::Index, "abc", 10, std::nullopt},
        {ReadRule::Complex, "1+2j", 10, Value(cplx(1.0, 2.0))},
        {ReadRule::Complex, "3", 10, Value(3LL)},  // whole stays whole
        {ReadRule::Complex, "0.25", 10, Value(0.25)},
        {ReadRule::Complex, "1e400j", 10, std::nullopt},
        {ReadRule::Complex, "j(", 10, std::nullopt},
        {ReadRule::Real, "length", std::nullopt, std::nullopt},  // unbound
        {ReadRule::Real, "2*3", std::nullopt, Value(6.0)},
        {ReadRule::Index, "-3", std::nullopt, Value(0LL)},
        {ReadRule::Index, "1e6", std::nullopt, Value(1000000LL)},
        {ReadRule::Complex, "2j", std::nullopt, Value(cplx(0.0, 2.0))},
        {ReadRule::Complex, "length", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are optionals, so a refused entry passes only when readEntry returns nullopt,
        // and a readable one must also equal the expected Value.
        EXPECT_EQ(readEntry(c.rule, c.text, c.length), c.expected);
    }
}

// Each field raises its own message when unreadable, reads by its own rule
// otherwise, and stands in the column under its label.
TEST(Form, FieldsRaiseTheirMessagesAndStackInAColumn) {
    QWidget owner;
    // The grid is parented to the stack-held owner, so the layout and the form's widgets are freed
    // with it at the end of the test.
    auto* grid = new QGridLayout(&owner);
    long long n = 10;
    // The length source captures n by reference and is asked at each reading, which is why setting
    // n to 4 later changes what `length` gives without rebuilding the form.
    Form form(&owner, grid, [&n] { return n; });
    FormField& start = form.add({QStringLiteral("Start point:"), QStringLiteral("0"), ReadRule::Index,
                                 "Window: start value not valid"});
    FormField& lb = form.add({QStringLiteral("Linebroadening [Hz]:"), QStringLiteral("1.0"), ReadRule::Real,
                              "Window: Linebroadening entry not valid"});
    FormField& bare = form.add({{}, QStringLiteral("1+1j"), ReadRule::Complex, "Window: offset not valid"});
    // Labelled fields take two rows, label above edit, and the bare field only one: start uses
    // rows 0 and 1, lb rows 2 and 3, bare row 4, so the next free row is 5.
    EXPECT_EQ(form.nextRow(), 5);

    auto* label = qobject_cast<QLabel*>(grid->itemAtPosition(2, 0)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Linebroadening [Hz]:");
    EXPECT_EQ(grid->itemAtPosition(3, 0)->widget(), lb.edit());
    EXPECT_EQ(grid->itemAtPosition(4, 0)->widget(), bare.edit());
    EXPECT_EQ(lb.edit()->text(), "1.0");

    // Good entries; `length` follows the window's slice at each reading.
    start.setText(QStringLiteral("length"));
    EXPECT_EQ(start.integer(), 10);
    n = 4;
    EXPECT_EQ(start.integer(), 4);
    EXPECT_DOUBLE_EQ(lb.real(), 1.0);
    EXPECT_EQ(bare.read(), Value(cplx(1.0, 1.0)));

    struct Bad {
        FormField* field;
        const char* text;
        const char* message;
    };
    const Bad bad[] = {
        {&start, "abc", "Window: start value not valid"},
        {&lb, "1e999", "Window: Linebroadening entry not valid"},
        {&bare, "", "Window: offset not valid"},
    };
    // A bad entry must fail both ways: tryRead reports false, and read throws a TarvikException
    // whose text is that field's own message.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.message);
        b.field->setText(QString::fromLatin1(b.text));
        EXPECT_FALSE(b.field->tryRead());
        try {
            b.field->read();
            ADD_FAILURE() << "no exception";
        } catch (const TarvikException& e) {
            EXPECT_STREQ(e.what(), b.message);
        }
        // The text stays as typed, for the user to mend.
        EXPECT_EQ(b.field->edit()->text(), QString::fromLatin1(b.text));
    }
    // After the loop start still holds "abc" and lb holds "1e999", so the typed accessors throw as
    // well.
    EXPECT_THROW(start.integer(), TarvikException);
    EXPECT_THROW(lb.real(), TarvikException);
}

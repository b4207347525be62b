/*
 * Exercises a password storage and the managers that walk it by index, all built on the doubles in
 * m_host. A manager passes additions to the storage and keeps its own position, so several
 * managers can walk one storage independently. Each walk moves on until the storage answers
 * eNotFound, and Reset takes it back to the start. Later tests look at what is left behind:
 * buffers must hold zeros after the current text, freed blocks must be blank, and trace records
 * must not contain the password.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "antimalware/ravel/portico_boot/source/detail/password_manager_impl.h"
#include "antimalware/ravel/portico_boot/source/detail/password_storage_impl.h"
#include "tests/doubles/framework_text.h"
#include "tests/doubles/host_services.h"
#include "tests/doubles/live_object_fixture.h"
#include "tests/doubles/vtable_slots.h"
#include "vyn/rtl/objptr.h"

namespace {

using doubles::Text;

// True when every character the string's buffer can hold is zero.
bool BufferIsWiped(const vyn::string_t& s) {
    // The bound is inclusive because the buffer has room for capacity() characters plus a
    // terminator: with a capacity of 27, indexes 0 to 27 are read.
    for (std::size_t i = 0; i <= s.capacity(); ++i) {
        if (s.data()[i] != 0) {
            return false;
        }
    }
    return true;
}

class PasswordTest : public doubles::LiveObjectTest {
protected:
    PasswordTest() {
        m_storage = new detail::PasswordStorage(&m_host.locator);
        m_manager = NewManager();
    }
    ~PasswordTest() override {
        // ExpectBalanced runs before the members are destroyed, so both references are dropped by
        // hand first; otherwise the two objects would still be alive when the balance is checked.
        m_manager = nullptr;
        m_storage = nullptr;
        m_host.ExpectBalanced();
    }

    // Each call gives a manager with its own walk position over the same storage.
    vyn::objptr_t<IPasswordManager> NewManager() {
        return vyn::objptr_t<IPasswordManager>(new detail::PasswordManager(&m_host.locator, m_storage.Get()));
    }

    // Every password the manager hands out until it answers a failure.
    std::vector<std::string> Drain(IPasswordManager& manager) {
        std::vector<std::string> out;
        vyn::string_t passwd;
        // Any answer but sOk ends the loop. The position stays where the walk stopped, so a second
        // Drain without Reset returns just the passwords added since.
        while (manager.GetNextPassword(passwd) == vyn::sOk) {
            out.push_back(Text(passwd));
        }
        return out;
    }

    // Searches for a substring, so a secret embedded in a longer message is found too.
    bool AnyRecordContains(const std::string& secret) const {
        for (const std::string& text : m_tracer.texts()) {
            if (text.find(secret) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Declared first: the two references below bind to its parts, and it must outlive the smart
    // pointers, which are destroyed before it.
    doubles::HostServices m_host;
    doubles::CountingAllocator& m_allocator = m_host.allocator;
    doubles::RecordingTracer& m_tracer = m_host.tracer;
    vyn::objptr_t<IPasswordStorage> m_storage;
    vyn::objptr_t<IPasswordManager> m_manager;
};

// One case: the texts in the order they are added, and what a full walk must then return.
struct AddRow {
    const char* name;
    std::vector<std::string> added;
    std::vector<std::string> stored;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// row's raw bytes.
void PrintTo(const AddRow& row, std::ostream* os) {
    *os << row.name;
}

class PasswordAddTest : public PasswordTest, public ::testing::WithParamInterface<AddRow> {};

TEST_P(PasswordAddTest, StoresEachDistinctTextOnceInOrderOfAdding) {
    for (const std::string& text : GetParam().added) {
        // A duplicate is also answered with sOk: adding "first", "second", "first" gives three
        // successes but two stored texts.
        ASSERT_EQ(vyn::sOk, m_manager->AddPassword(text.c_str()));
    }
    EXPECT_EQ(GetParam().stored, Drain(*m_manager));

    vyn::string_t passwd;
    EXPECT_EQ(vyn::eNotFound, m_manager->GetNextPassword(passwd)) << "the walk stays at its end";
    EXPECT_EQ(vyn::sOk, m_manager->Reset());
    EXPECT_EQ(GetParam().stored, Drain(*m_manager)) << "after Reset the walk starts again";
}

// The rows fix the comparison as exact: letter case counts, a prefix differs from the longer text,
// and the empty string is stored once rather than refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, PasswordAddTest,
    ::testing::Values(
        AddRow{"DuplicateIsDropped", {"first", "second", "first"}, {"first", "second"}},
        AddRow{"LetterCaseMatters", {"Secret", "secret", "SECRET"}, {"Secret", "secret", "SECRET"}},
        AddRow{"PrefixIsAnotherPassword", {"password", "pass", "password", "pass"}, {"password", "pass"}},
        AddRow{"LongerThanInlineBuffer",
               {"a password far longer than any inline buffer", "x"},
               {"a password far longer than any inline buffer", "x"}},
        AddRow{"EmptyTextIsAPassword", {"", "", "z"}, {"", "z"}}),
    [](const ::testing::TestParamInfo<AddRow>& info) { return std::string(info.param.name); });

TEST_F(PasswordTest, EmptyStorageAnswersNotFoundWithAnEmptyString) {
    // Starts non-empty, so the size check shows that the call cleared the string rather than left
    // it alone.
    vyn::string_t passwd("leftover");
    EXPECT_EQ(vyn::eNotFound, m_manager->GetNextPassword(passwd));
    EXPECT_EQ(0u, passwd.size());

    // The storage's check and the manager's check each leave their record.
    const std::vector<doubles::ParsedCheck> checks = m_tracer.checks();
    ASSERT_EQ(2u, checks.size());
    EXPECT_EQ("detail/password_storage_impl", checks[0].file);
    // The line number is part of the expectation, so a change that shifts it in the trace record
    // must be matched here.
    EXPECT_EQ(47, checks[0].line);
    EXPECT_EQ("index < m_passwords.size()", checks[0].expression);
    EXPECT_EQ("bool", checks[0].condition);
    EXPECT_EQ("detail/password_manager_impl", checks[1].file);
    EXPECT_EQ(60, checks[1].line);
    EXPECT_EQ("m_passwordStorage->GetPassword(m_currentPasswordIndex, passwd)", checks[1].expression);
    EXPECT_EQ("VYN_SUCCEEDED(_result)", checks[1].condition);
    // This is eNotFound as the record prints it: the storage's answer, which the manager checks
    // and then returns.
    EXPECT_EQ("0x8000004c", checks[1].value);
    for (const doubles::RecordingTracer::Record& record : m_tracer.records()) {
        EXPECT_EQ(vyn::kTraceError, record.level);
    }
}

TEST_F(PasswordTest, NullTextIsRefusedAndChangesNothing) {
    // Added straight to the storage, yet the manager's walk below returns it, since the walk reads
    // from that storage.
    ASSERT_EQ(vyn::sOk, m_storage->AddPassword("kept"));
    EXPECT_EQ(vyn::eInvalidArgument, m_manager->AddPassword(nullptr));
    EXPECT_EQ(std::vector<std::string>{"kept"}, Drain(*m_manager));

    const std::vector<doubles::ParsedCheck> checks = m_tracer.checks();
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ("detail/password_storage_impl", checks[0].file);
    EXPECT_EQ(24, checks[0].line);
    EXPECT_EQ("passwd", checks[0].expression);
    EXPECT_EQ("bool", checks[0].condition);
}

TEST_F(PasswordTest, IndexPastTheEndLeavesTheOutStringEmpty) {
    ASSERT_EQ(vyn::sOk, m_storage->AddPassword("one"));
    ASSERT_EQ(vyn::sOk, m_storage->AddPassword("two"));
    vyn::string_t passwd("an earlier password");
    // Two passwords occupy indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(vyn::eNotFound, m_storage->GetPassword(2, passwd));
    EXPECT_EQ(0u, passwd.size());
    EXPECT_EQ(vyn::sOk, m_storage->GetPassword(1, passwd));
    EXPECT_EQ("two", Text(passwd));
}

TEST_F(PasswordTest, PasswordAddedThroughAnotherManagerReachesEveryWalk) {
    ASSERT_EQ(vyn::sOk, m_manager->AddPassword("early"));
    EXPECT_EQ(std::vector<std::string>{"early"}, Drain(*m_manager));

    vyn::objptr_t<IPasswordManager> second = NewManager();
    ASSERT_EQ(vyn::sOk, second->AddPassword("late"));
    // The first walk stopped at index 1 when one password was stored. "late" now takes index 1, so
    // the next call finds it without a Reset, while the second manager starts at 0 and sees both.
    EXPECT_EQ(std::vector<std::string>{"late"}, Drain(*m_manager))
        << "the first walk goes on where it stopped";
    EXPECT_EQ((std::vector<std::string>{"early", "late"}), Drain(*second));
}

TEST_F(PasswordTest, ReusedOutStringIsWipedBeyondTheNewPassword) {
    vyn::string_t passwd("an older secret of 27 chars");
    const std::size_t capacity = passwd.capacity();
    ASSERT_EQ(vyn::sOk, m_storage->AddPassword("pin"));

    EXPECT_EQ(vyn::eNotFound, m_storage->GetPassword(5, passwd));
    // An unchanged capacity indicates that the old buffer was kept and wiped in place; a fresh,
    // smaller buffer could look blank without telling anything about the old one.
    EXPECT_EQ(capacity, passwd.capacity());
    EXPECT_TRUE(BufferIsWiped(passwd)) << "a failed call still wipes the caller's earlier password";

    passwd = "another older secret text";
    ASSERT_EQ(vyn::sOk, m_storage->GetPassword(0, passwd));
    EXPECT_EQ("pin", Text(passwd));
    // With "pin" the scan starts at index 3, the terminator, and runs to the last position the
    // buffer can hold.
    for (std::size_t i = passwd.size(); i <= passwd.capacity(); ++i) {
        EXPECT_EQ(0, passwd.data()[i]) << "position " << i;
    }

    // A caller that shortened its string still has the longer text's
    // characters behind the terminator; they are wiped too.
    passwd = "a long earlier secret";
    passwd = "ab";
    ASSERT_EQ(vyn::sOk, m_storage->GetPassword(0, passwd));
    EXPECT_EQ("pin", Text(passwd));
    for (std::size_t i = passwd.size(); i <= passwd.capacity(); ++i) {
        EXPECT_EQ(0, passwd.data()[i]) << "position " << i << " after a shortened text";
    }
}

TEST_F(PasswordTest, ReleasedBlocksHoldNoCharacters) {
    std::vector<std::vector<unsigned char>> freedBlocks;
    // The bytes are copied during the free itself, as the block must not be read afterwards. A
    // wipe therefore has to happen before the block is handed back.
    m_allocator.ObserveFrees([&](const void* block, std::size_t size) {
        const unsigned char* bytes = static_cast<const unsigned char*>(block);
        freedBlocks.emplace_back(bytes, bytes + size);
    });

    // The caller's block goes back to its allocator when a longer password
    // does not fit in it.
    vyn::string_t passwd(&m_allocator);
    passwd = "an older secret, 32 characters..";
    // This text has 48 characters and passwd holds 32, so the string has to grow and give up its
    // old block.
    ASSERT_EQ(vyn::sOk, m_storage->AddPassword("a stored password that needs more room than that"));
    ASSERT_EQ(vyn::sOk, m_storage->GetPassword(0, passwd));

    // A secret copy dropped by its holder.
    detail::SecretText held(new vyn::string_t("dropped secret held on the host heap", &m_allocator));
    held.reset();

    // One block is the outgrown buffer, the other the dropped secret. The count also keeps the
    // loop below from passing on an empty list; passwd is still in scope, so its current block is
    // not included.
    ASSERT_EQ(2u, freedBlocks.size());
    for (const std::vector<unsigned char>& block : freedBlocks) {
        for (unsigned char byte : block) {
            EXPECT_EQ(0, byte);
        }
    }
}

TEST_F(PasswordTest, NoRecordCarriesAPassword) {
    // Too long for the inline buffer, so copying it out needs an allocation that can be made to
    // fail.
    const std::string secret = "hunter2-but-longer-than-inline";
    ASSERT_EQ(vyn::sOk, m_manager->AddPassword(secret.c_str()));

    // Copying into a string whose allocator is exhausted fails inside the
    // storage; the failure is traced and converted, the secret stays out.
    vyn::string_t passwd(&m_allocator);
    // Failing starts after the password is stored, so the error comes from copying it out.
    m_allocator.FailAllAllocations();
    EXPECT_EQ(vyn::eOutOfMemory, m_manager->GetNextPassword(passwd));
    m_allocator.StopFailing();
    // Without a record the two searches below would pass without proving anything.
    EXPECT_FALSE(m_tracer.records().empty());
    EXPECT_FALSE(AnyRecordContains(secret));
    // The shorter piece catches a record that holds just the start of the secret.
    EXPECT_FALSE(AnyRecordContains("hunter2"));
}

// The engine calls both interfaces by slot index: the storage AddPassword 3,
// GetPassword 4; the manager AddPassword 3, Reset 4, GetNextPassword 5.
TEST_F(PasswordTest, OperationsAnswerFromTheirSlots) {
    using doubles::CallSlot;
    IPasswordStorage* storage = m_storage.Get();
    IPasswordManager* manager = m_manager.Get();
    vyn::string_t passwd;
    ASSERT_EQ(CallSlot<vyn::result_t>(storage, 3, "first"), vyn::sOk);
    // A reference travels as an address at the binary level, so the raw slot call passes &passwd
    // where a normal call would pass passwd.
    ASSERT_EQ(CallSlot<vyn::result_t>(storage, 4, std::uint32_t{0}, &passwd), vyn::sOk);
    EXPECT_EQ(Text(passwd), "first");
    EXPECT_EQ(CallSlot<vyn::result_t>(storage, 4, std::uint32_t{1}, &passwd), vyn::eNotFound);

    // Lands in the same storage, so the walk below returns it after "first", which was added
    // through the storage itself.
    ASSERT_EQ(CallSlot<vyn::result_t>(manager, 3, "second"), vyn::sOk);
    std::vector<std::string> walked;
    while (CallSlot<vyn::result_t>(manager, 5, &passwd) == vyn::sOk) {
        walked.push_back(Text(passwd));
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(CallSlot<vyn::result_t>(manager, 4), vyn::sOk);
    ASSERT_EQ(CallSlot<vyn::result_t>(manager, 5, &passwd), vyn::sOk);
    EXPECT_EQ(Text(passwd), "first") << "Reset starts the walk again";
}

}  // namespace

/*
 * Runs the exception classes through table rows and compares their names, description texts, full
 * texts and copying behaviour with fixed expectations. Texts build on each other: the description
 * joins an optional stored text with the result code and, for a refused interface, the id, and the
 * full text wraps that description between the class name and the origin. The later tests hold
 * exceptions through the base reference, so that they show Clone and Throw keeping the dynamic
 * type, and they count allocator references to show who owns what after a copy.
 */
#include "vyn/rtl/error_handling/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "tests/doubles/counting_allocator.h"
#include "tests/doubles/framework_text.h"

namespace {

using doubles::Text;

TEST(Exceptions, WhatNamesTheClass) {
    struct Row {
        std::function<void()> raise;
        const char* what;
    };
    // The last row pins a text that differs from the class's own name: contract::Exception answers
    // "ContractException".
    const Row rows[] = {
        {[] { throw vyn::ResultCodeException("f", 1, vyn::eNotFound); }, "ResultCodeException"},
        {[] { throw vyn::GetInterfaceException(1, "f", 1, vyn::eNotFound); }, "GetInterfaceException"},
        {[] { throw vyn::CheckFailedException("f", 1); }, "CheckFailedException"},
        {[] { throw vyn::contract::RequireViolation("f", 1); }, "RequireViolation"},
        {[] { throw vyn::contract::EnsureViolation("f", 1); }, "EnsureViolation"},
        {[] { throw vyn::contract::InvariantViolation("f", 1); }, "InvariantViolation"},
        {[] { throw vyn::contract::Exception("f", 1); }, "ContractException"},
    };
    for (const Row& row : rows) {
        try {
            row.raise();
            // Reached only when raise returns normally. It records a failure without ending the
            // loop, so the remaining rows still run.
            ADD_FAILURE() << "nothing raised";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), row.what);
            // Catching by reference keeps the thrown object's dynamic type, so this cast can tell
            // whether the class also derives from vyn::Exception.
            EXPECT_NE(dynamic_cast<const vyn::Exception*>(&e), nullptr) << row.what;
        }
    }
}

TEST(Exceptions, ResultCodeDescriptions) {
    struct Row {
        vyn::result_t code;
        // Null picks the constructor without a description, while u"" passes an empty one; both
        // must give a text without a leading ": ".
        const char16_t* stored;
        std::u16string expected;
    };
    // Codes without a text of their own fall into two groups: 0x8001010c is reported as an unknown
    // platform code, 0x22200001 as a plain unknown one. Only a stored text that is not empty goes
    // in front, as in "Opening bases: 0x8000004c (Not found)".
    const Row rows[] = {
        {vyn::sOk, nullptr, u"0x00000000 (No error)"},
        {vyn::eOperationCanceled, nullptr, u"0x80000051 (Operation cancelled)"},
        {vyn::ePlatformFileNotFound, nullptr, u"0x80010102 (File not found)"},
        {0x8001010c, nullptr, u"0x8001010c (Unknown platform result code)"},
        {0x22200001, nullptr, u"0x22200001 (Unknown result code)"},
        {vyn::eNotFound, u"", u"0x8000004c (Not found)"},
        {vyn::eNotFound, u"Opening bases", u"Opening bases: 0x8000004c (Not found)"},
    };
    for (const Row& row : rows) {
        const vyn::ResultCodeException e =
            row.stored == nullptr ? vyn::ResultCodeException("f", 1, row.code)
                                  : vyn::ResultCodeException("f", 1, row.code, vyn::wstring_t(row.stored));
        EXPECT_EQ(Text(e.description()), row.expected) << std::hex << row.code;
        EXPECT_EQ(e.code(), row.code);
    }
}

TEST(Exceptions, GetInterfaceDescriptionAndFullTextFromTheFixedOrigin) {
    const vyn::GetInterfaceException e(0x6ef3329b, vyn::kGetInterfaceSourceFile, vyn::kGetInterfaceLine,
                                       vyn::eNotFound);
    EXPECT_EQ(Text(e.description()), u"0x8000004c (Not found): iid = 0x6ef3329b");
    EXPECT_EQ(Text(e.full_text()),
              u"GetInterfaceException - 0x8000004c (Not found): iid = 0x6ef3329b. "
              u"At include/vyn/rtl/error_handling/../objclient(110) ");
    // A small id is padded to eight hex digits, so 0x1f becomes 0x0000001f.
    const vyn::GetInterfaceException small(0x1f, "f", 1, vyn::eUnexpected);
    EXPECT_EQ(Text(small.description()), u"0x80000040 (Unexpected): iid = 0x0000001f");
}

TEST(Exceptions, FullTexts) {
    struct Row {
        // Returning the base pointer lets rows of different classes share one full_text() call.
        std::function<std::unique_ptr<vyn::Exception>()> make;
        std::u16string expected;
    };
    // The pattern is name, " - ", description, ". At ", file, line in brackets and a trailing
    // space. An empty description leaves "- . At", and a null file leaves nothing before "(0)".
    // The two bytes c3 a9 are one UTF-8 character and come out as the single unit U+00E9.
    const Row rows[] = {
        {[] { return std::make_unique<vyn::CheckFailedException>("a", 42); },
         u"CheckFailedException - . At a(42) "},
        {[] { return std::make_unique<vyn::CheckFailedException>(nullptr, 0); },
         u"CheckFailedException - . At (0) "},
        // The line is shown as "%d" shows it.
        {[] { return std::make_unique<vyn::CheckFailedException>("a", 0xffffffffu); },
         u"CheckFailedException - . At a(-1) "},
        {[] { return std::make_unique<vyn::ResultCodeException>("detail/x_impl", 7, vyn::eAccessDenied); },
         u"ResultCodeException - 0x80000045 (Access denied). At detail/x_impl(7) "},
        {[] { return std::make_unique<vyn::contract::RequireViolation>("r", 3); },
         u"RequireViolation - . At r(3) "},
        {[] { return std::make_unique<vyn::CheckFailedException>("caf\xc3\xa9", 1); },
         u"CheckFailedException - . At caf\u00e9(1) "},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Text(row.make()->full_text()), row.expected);
    }
    // A file name that is no UTF-8 cannot be shown.
    EXPECT_THROW(vyn::CheckFailedException("\xff", 1).full_text(), std::bad_cast);
}

TEST(Exceptions, CloneAndThrowKeepTheDynamicTypeAndEveryField) {
    const vyn::GetInterfaceException original(0x6ef3329b, "f", 110, vyn::eNotFound);
    const vyn::Exception& asBase = original;

    // Clone hands over a raw pointer that the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<vyn::Exception> copy(asBase.Clone());
    auto* typed = dynamic_cast<vyn::GetInterfaceException*>(copy.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->iid(), 0x6ef3329bu);
    EXPECT_EQ(typed->code(), vyn::eNotFound);
    EXPECT_STREQ(typed->file(), "f");
    EXPECT_EQ(typed->line(), 110u);

    // Counts the handlers that ran. Should Throw return normally, no handler would run and the
    // total would stay below 3.
    int caught = 0;
    try {
        asBase.Throw();
    } catch (const vyn::GetInterfaceException& e) {
        EXPECT_EQ(e.iid(), 0x6ef3329bu);
        EXPECT_EQ(e.code(), vyn::eNotFound);
        ++caught;
    }
    // The same object must also be catchable as its intermediate class and, further down, as the
    // root class.
    try {
        asBase.Throw();
    } catch (const vyn::ResultCodeException& e) {
        EXPECT_EQ(e.code(), vyn::eNotFound);
        ++caught;
    }
    try {
        asBase.Throw();
    } catch (const vyn::Exception& e) {
        // Even when caught as the root class, the name is still the derived one, so nothing was
        // sliced off.
        EXPECT_STREQ(e.what(), "GetInterfaceException");
        ++caught;
    }
    EXPECT_EQ(caught, 3);

    // A class that adds nothing still keeps its own type through ExceptionBase.
    const vyn::contract::EnsureViolation ensure("e", 5);
    std::unique_ptr<vyn::Exception> ensureCopy(static_cast<const vyn::Exception&>(ensure).Clone());
    EXPECT_NE(dynamic_cast<vyn::contract::EnsureViolation*>(ensureCopy.get()), nullptr);
    EXPECT_THROW(static_cast<const vyn::Exception&>(ensure).Throw(), vyn::contract::EnsureViolation);
}

TEST(Exceptions, CopiesShareTheDescriptionAllocatorAndCloneTheNestedException) {
    // Declared outside the block so that it outlives every string holding a reference to it and
    // can be checked after they are gone.
    doubles::CountingAllocator allocator;
    {
        const vyn::wstring_t description(u"a description longer than the inline buffer", &allocator);
        const vyn::ResultCodeException inner("inner", 1, vyn::eNotFound);
        // Taken after description and inner exist, so the differences below count only outer and
        // its clone.
        const std::uint32_t before = allocator.references();
        {
            const vyn::ResultCodeException outer("outer", 2, vyn::eAccessDenied, description);
            EXPECT_EQ(allocator.references(), before + 1);
            std::unique_ptr<vyn::Exception> copy(outer.Clone());
            EXPECT_EQ(allocator.references(), before + 2) << "the copy holds a reference of its own";
            EXPECT_EQ(Text(copy->description()),
                      u"a description longer than the inline buffer: 0x80000045 (Access denied)");
        }
        // Both outer and its clone ended with the scope above, which takes the count from before +
        // 2 back to before.
        EXPECT_EQ(allocator.references(), before) << "every copy released the allocator";

        {
            // A local class that passes a nested exception to the base constructor, and so gives
            // the test an object whose nested() is not null.
            struct Nesting : vyn::ExceptionBase<Nesting, vyn::Exception> {
                Nesting(const vyn::Exception& nested)
                    : ExceptionBase("n", 9, vyn::wstring_t(u"outer text"), &nested) {}
            };
            const Nesting outer(inner);
            ASSERT_NE(outer.nested(), nullptr);
            EXPECT_NE(outer.nested(), &inner) << "nested is a copy";
            // The implicit copy constructor matches better than the one taking vyn::Exception, so
            // this copies outer instead of nesting it. Were outer nested, the cast to
            // ResultCodeException below would give null.
            const Nesting copy(outer);
            const vyn::Exception* nestedOf = copy.nested();
            ASSERT_NE(nestedOf, nullptr);
            EXPECT_NE(nestedOf, outer.nested()) << "a copy clones the nested exception";
            // The nested object has now been copied twice, from inner to outer to copy, and must
            // still have its derived type and code.
            const auto* nestedCode = dynamic_cast<const vyn::ResultCodeException*>(nestedOf);
            ASSERT_NE(nestedCode, nullptr);
            EXPECT_EQ(nestedCode->code(), vyn::eNotFound);
            EXPECT_EQ(Text(copy.description()), u"outer text");
        }
    }
    EXPECT_EQ(allocator.references(), 0u);
    EXPECT_EQ(allocator.outstanding_blocks(), 0u);
}

}  // namespace

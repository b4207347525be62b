#pragma once
// An object to scan as the host hands it: its IO interface, its path
// (IFileDescriptor), its deleter (IIODeleter) and its property bag, each of
// which a test can hide. Reference counting and logging as DoubleObject:
// "<name>.GetPath", "<name>.GetSize" and "<name>.Delete"; scripting "GetPath"
// makes the path request fail (the path is still written), scripting
// "GetSize" or "Delete" sets their answers.

#include <cstdint>
#include <string>
#include <utility>

#include "antimalware/ravel/portico_boot/source/host_interfaces.h"
#include "tests/doubles/double_object.h"
#include "vyn/rtl/property_bag.h"

namespace doubles {

class IoObjectDouble : public DoubleObject,
                       public IIO,
                       public IFileDescriptor,
                       public IIODeleter,
                       public vyn::IPropertyBag {
public:
    explicit IoObjectDouble(EventLog& log, std::string name = "io") : DoubleObject(log, std::move(name)) {}

    DOUBLES_OBJECT_OPERATIONS({IIO::IID, static_cast<IIO*>(this)},
                              {IFileDescriptor::IID, static_cast<IFileDescriptor*>(this)},
                              {IIODeleter::IID, static_cast<IIODeleter*>(this)},
                              {vyn::IPropertyBag::IID, static_cast<vyn::IPropertyBag*>(this)})

    // IIO
    vyn::result_t VYN_CALL Reserved1() override { return Unexpected(); }
    vyn::result_t VYN_CALL Reserved2() override { return Unexpected(); }
    vyn::result_t VYN_CALL Reserved3() override { return Unexpected(); }
    vyn::result_t VYN_CALL Reserved4() override { return Unexpected(); }
    vyn::result_t VYN_CALL GetSize(std::uint64_t* size) override {
        Log("GetSize");
        *size = m_size;
        return Scripted("GetSize");
    }

    // IFileDescriptor
    vyn::result_t VYN_CALL GetPath(vyn::wstring_t& path) override {
        Log("GetPath");
        path.assign(m_path.data(), m_path.size());
        return Scripted("GetPath");
    }

    // IIODeleter
    vyn::result_t VYN_CALL Delete() override {
        Log("Delete");
        return Scripted("Delete");
    }

    // IPropertyBag: the object's own properties.
    vyn::result_t VYN_CALL Get(std::uint32_t key, vyn::variant* value) override {
        return m_bag.Get(key, value);
    }
    vyn::result_t VYN_CALL Set(std::uint32_t key, const vyn::variant* value) override {
        return m_bag.Set(key, value);
    }
    vyn::result_t VYN_CALL CreateEnumerator(vyn::IPropertyEnumerator** enumerator) override {
        return m_bag.CreateEnumerator(enumerator);
    }
    vyn::result_t VYN_CALL GetCount(std::size_t* count) override { return m_bag.GetCount(count); }

    void SetPath(std::u16string path) { m_path = std::move(path); }
    void SetSize(std::uint64_t size) { m_size = size; }
    vyn::PropertyBag& properties() { return m_bag; }
    std::size_t unexpected_calls() const { return m_unexpectedCalls; }

private:
    vyn::result_t Unexpected() {
        ++m_unexpectedCalls;
        return vyn::eNotImplemented;
    }

    std::u16string m_path;
    std::uint64_t m_size = 0;
    vyn::PropertyBag m_bag;
    std::size_t m_unexpectedCalls = 0;
};

}  // namespace doubles

#include "devpath.h"

#include "efichar.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace nvk {

namespace {

// Appends formatted text to a fixed buffer, never past its end.
class TextOut {
public:
    TextOut(char* buf, std::size_t size) : buf_(buf), size_(size) {
        if (size_) buf_[0] = '\0';
    }
    __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
        if (len_ + 1 >= size_) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf_ + len_, size_ - len_, fmt, ap);
        va_end(ap);
        if (n > 0) len_ = std::min(len_ + static_cast<std::size_t>(n), size_ - 1);
    }
    void hex(const std::uint8_t* b, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) add("%02x", b[i]);
    }
    std::size_t len() const { return len_; }

private:
    char* buf_;
    std::size_t size_;
    std::size_t len_ = 0;
};

// A node copied into a zero-filled buffer, so fixed offsets never read
// beyond the node.
struct Node {
    std::uint8_t b[PATH_TEXT_SIZE] = {};
    std::size_t len = 0;
    std::uint8_t u8(std::size_t o) const { return o < sizeof b ? b[o] : 0; }
    std::uint16_t u16(std::size_t o) const { return static_cast<std::uint16_t>(u8(o) | (u8(o + 1) << 8)); }
    std::uint32_t u32(std::size_t o) const { return u16(o) | (static_cast<std::uint32_t>(u16(o + 2)) << 16); }
    unsigned long u64(std::size_t o) const { return u32(o) | (static_cast<unsigned long>(u32(o + 4)) << 32); }
    std::string guid(std::size_t o) const {
        efi_guid_t g;
        for (int i = 0; i < 16; ++i) g.b[i] = u8(o + static_cast<std::size_t>(i));
        char t[GUID_TEXT_LEN + 1];
        efi_guid_unparse(&g, t);
        return t;
    }
    const std::uint8_t* from(std::size_t o) const { return b + std::min(o, len); }
    std::size_t rest(std::size_t o) const { return o < len ? len - o : 0; }
};

void vendor(TextOut& out, const Node& n) {
    out.add("Vendor(%s,", n.guid(4).c_str());
    out.hex(n.from(20), n.rest(20));
    out.add(")");
}

void hd(TextOut& out, const Node& n) {
    std::string sig;
    switch (n.u8(41)) {
    case 1: {
        char t[16];
        std::snprintf(t, sizeof t, "%08x", n.u32(24));
        sig = t;
        break;
    }
    case 0: sig = "None"; break;
    case 2: sig = n.guid(24); break;
    default: break;
    }
    out.add("HD(%x,%lx,%lx,%s)", n.u32(4), n.u64(8), n.u64(16), sig.c_str());
}

void file(TextOut& out, const Node& n) {
    char t[FILE_NODE_MAX_CHARS + 1];
    std::size_t k = 0;
    for (std::size_t o = 4; o + 1 < n.len && k < FILE_NODE_MAX_CHARS; o += 2) {
        std::uint16_t u = n.u16(o);
        if (u == 0) break;
        t[k++] = static_cast<char>(u & 0xff);
    }
    t[k] = '\0';
    out.add("File(%s)", t);
}

void ipv4(TextOut& out, const Node& n) {
    out.add("IPv4(%hhu.%hhu.%hhu.%hhu:%hu", n.u8(4), n.u8(5), n.u8(6), n.u8(7), n.u16(12));
    out.add("<->");
    out.add("%hhu.%hhu.%hhu.%hhu:%hu", n.u8(8), n.u8(9), n.u8(10), n.u8(11), n.u16(14));
    out.add(",%hx, %hhx", n.u16(16), n.u8(18));
    out.add(")");
}

// false: end of the path
bool render_node(TextOut& out, const Node& n) {
    std::uint8_t type = n.u8(0), sub = n.u8(1);
    switch (type) {
    case 1:
        switch (sub) {
        case 1: out.add("PCI(%x,%x)", n.u8(5), n.u8(4)); return true;
        case 2: out.add("PCCARD(%x)", n.u8(4)); return true;
        case 3: out.add("MM(%x,%lx,%lx)", n.u32(4), n.u64(8), n.u64(16)); return true;
        case 4: vendor(out, n); return true;
        case 5: out.add("Controller(%x)", n.u32(4)); return true;
        default: out.hex(n.b, n.len); return true;
        }
    case 2:
        if (sub == 1)
            out.add("ACPI(%x,%x)", n.u32(4), n.u32(8));
        else
            out.hex(n.b, n.len);
        return true;
    case 3:
        switch (sub) {
        case 1: out.add("ATAPI(%x,%x,%x)", n.u8(4), n.u8(5), n.u16(6)); return true;
        case 2: out.add("SCSI(%x,%x)", n.u16(4), n.u16(6)); return true;
        case 3: out.add("FC(%lx,%lx)", n.u64(8), n.u64(16)); return true;
        case 4: out.add("1394(%lx)", n.u64(8)); return true;
        case 5: out.add("USB(%x,%x)", n.u8(4), n.u8(5)); return true;
        case 6: out.add("I2O(%x)", n.u32(4)); return true;
        case 11:
            out.add("MAC(");
            for (std::size_t i = 4; i < 10; ++i) out.add("%02x", n.u8(i));
            out.add(",%hhx)", n.u8(36));
            return true;
        case 12: ipv4(out, n); return true;
        case 15:
            out.add("USBClass(%hx,%hx,%hhx,%hhx,%hhx)", n.u16(4), n.u16(6), n.u8(8), n.u8(9), n.u8(10));
            return true;
        default: out.hex(n.b, n.len); return true;
        }
    case 4:
        switch (sub) {
        case 1: hd(out, n); return true;
        case 2: out.add("CD-ROM(%x,%lx,%lx)", n.u32(4), n.u64(8), n.u64(16)); return true;
        case 3: vendor(out, n); return true;
        case 4: file(out, n); return true;
        case 5: out.add("Media(%s)", n.guid(4).c_str()); return true;
        default: return true;
        }
    case 5:
        out.add("BIOS(%x,%x,", n.u16(4), n.u16(6));
        out.hex(n.from(8), n.rest(8));
        out.add(")");
        return true;
    case 127:
    case 255: return false;
    default:
        std::printf("\nwierd path");
        dump_raw_data(n.b, DEVPATH_NODE_HEADER);
        return true;
    }
}

}  // namespace

std::size_t unparse_path(char* dest, std::size_t size, const std::uint8_t* path, std::size_t length) {
    TextOut out(dest, size);
    if (!dest || size == 0 || !path || length == 0) return 0;
    auto node = std::make_unique<Node>();
    std::size_t off = 0;
    while (off + DEVPATH_NODE_HEADER <= length) {
        std::size_t nlen = static_cast<std::size_t>(path[off + 2] | (path[off + 3] << 8));
        // A node shorter than its header or running past the list ends the walk.
        if (nlen < DEVPATH_NODE_HEADER || nlen > length - off) break;
        std::memset(node->b, 0, sizeof node->b);
        node->len = std::min(nlen, sizeof node->b);
        std::memcpy(node->b, path + off, node->len);
        if (!render_node(out, *node)) break;
        off += nlen;
    }
    return out.len();
}

std::size_t unparse_raw(char* dest, std::size_t size, const std::uint8_t* bytes, std::size_t n) {
    TextOut out(dest, size);
    if (dest && size && bytes) out.hex(bytes, n);
    return out.len();
}

std::size_t unparse_raw_text(char* dest, std::size_t size, const std::uint8_t* bytes, std::size_t n) {
    if (!dest || size == 0) return 0;
    std::size_t k = 0;
    for (; bytes && k < n && k + 1 < size; ++k) dest[k] = (bytes[k] < 0x20 || bytes[k] > 0x7f) ? '.' : static_cast<char>(bytes[k]);
    dest[k] = '\0';
    return k;
}

void dump_raw_data(const std::uint8_t* bytes, std::size_t n) {
    if (!bytes) return;
    for (std::size_t off = 0; off < n; off += 16) {
        char hex[16 * 3 + 1] = {};
        char txt[16 + 1] = {};
        std::size_t h = 0;
        for (std::size_t i = 0; i < 16; ++i) {
            if (off + i < n) {
                std::uint8_t c = bytes[off + i];
                std::snprintf(hex + h, sizeof hex - h, "%02x ", c);
                txt[i] = (c >= 32 && c <= 126) ? static_cast<char>(c) : '.';
            } else {
                std::memcpy(hex + h, "   ", 3);
                txt[i] = ' ';
            }
            h += 3;
        }
        std::printf("%s\t%s\n", hex, txt);
    }
}

load_option_view parse_load_option(const raw_var_t* rec) {
    load_option_view v;
    const std::uint8_t* d = rec->Data;
    const std::size_t avail = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{rec->DataSize}, VAR_DATA_SIZE));
    v.attributes = static_cast<std::uint32_t>(d[0] | (d[1] << 8) | (d[2] << 16)) | (static_cast<std::uint32_t>(d[3]) << 24);
    v.file_path_list_length = static_cast<std::uint16_t>(d[4] | (d[5] << 8));
    // Description: UCS-2 from offset 6, bounded by the Data area.
    std::size_t o = 6;
    while (o + 1 < VAR_DATA_SIZE && (d[o] | d[o + 1]) != 0) {
        v.description.push_back(static_cast<char>(d[o]));
        o += 2;
    }
    v.desc_size = v.description.size() * 2 + 2;
    v.path_off = std::min<std::size_t>(6 + v.desc_size, VAR_DATA_SIZE);
    v.path_len = std::min<std::size_t>(v.file_path_list_length, VAR_DATA_SIZE - v.path_off);
    v.opt_off = std::min<std::size_t>(v.path_off + v.file_path_list_length, VAR_DATA_SIZE);
    v.opt_len = avail > v.opt_off ? avail - v.opt_off : 0;
    return v;
}

const std::uint8_t* load_option_path(const raw_var_t* rec) { return rec->Data + parse_load_option(rec).path_off; }

void show_boot_driver_list(const char* title, list_head* list) {
    std::printf("-----------  %s  -----------\n", title);
    const bool names_only = std::strncmp(title, "Other", 5) == 0;
    NVK_FOR_EACH_ENTRY(e, list) {
        std::printf("%.20s|\t", var_name_text(&e->var).c_str());
        if (!names_only) {
            load_option_view v = parse_load_option(&e->var);
            std::printf("%s", (v.attributes & LOAD_OPTION_ACTIVE) ? "* |\t" : "  |\t");
            std::printf("%s|\t", v.description.c_str());
            char text[PATH_TEXT_SIZE];
            std::size_t n = unparse_path(text, sizeof text, e->var.Data + v.path_off, v.path_len);
            if (v.opt_len) unparse_raw_text(text + n, sizeof text - n, e->var.Data + v.opt_off, v.opt_len);
            std::printf("%s|", text);
        }
        std::printf("\n");
    }
}

void show_boot_driver_order(const char* title, const raw_var_t* order) {
    if (!order) return;
    std::printf("-----------  %sOrder  -----------\n", title);
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(order->DataSize / 2, MAX_ORDER_NUMS));
    for (std::size_t i = 0; i < count; ++i) {
        unsigned num = order->Data[2 * i] | (order->Data[2 * i + 1] << 8);
        std::printf(i ? ",%04X" : "%04X", num);
    }
    std::printf("\n");
}

}  // namespace nvk

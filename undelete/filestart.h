// Whether the first bytes of a deleted file's first cluster still begin a
// file, or hold the middle of something written over it.
//
// Window-free; the bytes are the medium's and so untrusted.
#pragma once

#include "scan/signatures.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Whether `bytes` (n of them, from the start of a deleted entry's first
// cluster: at least the scan's window of 1024 bytes where the medium holds
// them) begin as a file begins: as the walk of the entry's own type (by
// TableExtensionOf) takes a file of that type there (a JPEG at its SOI with any first segment), or
// with the signature of any type of the built-in signature table, as the
// scan tests a unit's start. `extension` is the entry's extension, with or
// without its dot, in any case ("JPG", ".jpg"); `mediumLeft` the bytes from
// the cluster to the medium's end (negative: not known). False only where
// the cluster begins as no file begins: what lies there is another file's
// middle, and the entry was written over.
bool BeginsAsFile(const unsigned char *bytes, size_t n, const QString &extension, int64_t mediumLeft = -1);

// The extension under which the built-in signature table keeps the type of
// a file named with `extension` (with or without its dot, in any case): the
// names everyday programs give the table's types are taken as those types
// (".mp4", ".m4v" and ".3gp" as ".mov", ".jpeg" as ".jpg", ".docx" as
// ".zip", ".xls" as ".doc", ".wma" as ".asf"); any other extension as it is.
// Lower case, with its dot; empty for an empty extension.
QByteArray TableExtensionOf(const QString &extension);

// Whether the built-in signature table knows the type of `extension` (with
// or without its dot, in any case, by TableExtensionOf): only a file of such
// a type can tell by its first bytes that it was written over.
bool IsBuiltInFileType(const QString &extension);

// The type (".jpg") of the built-in signature table whose signature the
// bytes begin with, as the scan tests a unit's start; empty where none does.
QString TypeOfStart(const unsigned char *bytes, size_t n, int64_t mediumLeft = -1);

// The built-in rows of the scan's signature table, every type (built once).
const SignatureRows &BuiltInSignatureRows();

// Where a download lands: the file path formed from the URL and the destination.
// Pure string functions, callable from any thread; they never fail.
#pragma once

#include <string>

// True when `destination` names a folder (ends with "/" or "\\").
bool isFolderDestination(const std::string& destination);

// The URL's file name: the part after the last "/" of the URL cut before its first "?".
std::string fileNameFromUrl(const std::string& url);

// `destination` + the URL's file name for a folder destination, else `destination` itself.
std::string downloadFilePath(const std::string& url, const std::string& destination);

// False for a name that could leave or misname the destination folder: empty, ".", "..",
// or holding a backslash, a colon or a control character.
bool isSafeFileName(const std::string& name);

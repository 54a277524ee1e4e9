// Judging the PDFs we write with readers that are not ours: qpdf, pdfinfo,
// pdftotext and pdffonts from poppler.
#pragma once

#include <string>
#include <vector>

// stdout of a shell command, and its exit status.
struct ran {
    std::string out;
    int status;
};
ran sh(const std::string& cmd);

// Quotes s for the shell.
std::string shq(const std::string& s);

// Fails the current test unless qpdf --check and pdfinfo accept the file.
void expectSoundPDF(const std::string& path);

// The pdfinfo field ("Pages", "Creator", ...), trimmed.
std::string pdfInfo(const std::string& path, const std::string& field);

// Plain pdftotext output.
std::string pdfText(const std::string& path);

// Words as pdftotext -bbox places them, in points from the top left, per page.
struct word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};
std::vector<std::vector<word>> pdfWords(const std::string& path);

// Words of one page grouped into lines by their vertical position, top down.
std::vector<std::vector<word>> linesOf(const std::vector<word>& page);

// Writes data to a new file at path.
void writeFile(const std::string& path, const std::string& data);

// Waits a little for the process to end: true once it is gone, or a
// zombie waiting for a reaper that is not ours.
bool endsSoon(int pid);

#pragma once
// Common ground of the service tests: a fresh session, the internal server
// pointed at a loopback responder, and the log lines written during the test.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "session/EnrolmentSession.h"
#include "service/ServiceTestSeam.h"
#include "tests/service/LoopbackResponder.h"

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSession();
        ResetServiceForTesting();
        PointServerAt(ServerKind::Internal, server_.baseUrl());
        TheServerProfile().SelectServer('#');
        logStart_ = LogFileLines().size();
    }

    // Messages (the text after "<time stamp>,") logged to the file since SetUp.
    std::vector<std::string> LoggedMessages() const
    {
        std::vector<std::string> lines = LogFileLines();
        std::vector<std::string> messages;
        for (std::size_t i = logStart_; i < lines.size(); ++i) {
            const auto comma = lines[i].find(',');
            messages.push_back(comma == std::string::npos ? lines[i] : lines[i].substr(comma + 1));
        }
        return messages;
    }

    static std::vector<std::string> LogFileLines()
    {
        std::ifstream in("Log/Quillet.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    LoopbackResponder server_;
    std::size_t logStart_ = 0;
};

// The text of the first element named `name` (any prefix) in xml, or "<absent>".
inline std::string ElementText(const std::string& xml, const std::string& qualifiedName)
{
    const std::string open = "<" + qualifiedName;
    auto at = xml.find(open);
    while (at != std::string::npos && xml[at + open.size()] != '>' && xml[at + open.size()] != ' ' &&
           xml[at + open.size()] != '/')
        at = xml.find(open, at + 1);
    if (at == std::string::npos)
        return "<absent>";
    const auto tagEnd = xml.find('>', at);
    if (xml[tagEnd - 1] == '/')
        return "";
    const auto close = xml.find("</" + qualifiedName + ">", tagEnd);
    return xml.substr(tagEnd + 1, close - tagEnd - 1);
}

inline int CountOf(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

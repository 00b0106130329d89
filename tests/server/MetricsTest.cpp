// GET /metrics of the real server, read by Prometheus' own text parser
// (python3-prometheus-client): calls by method and outcome with their
// histograms, saves, connections, the memory index, the database and its last
// check; from beyond loopback only with the token; and the probes beside it.
#include "ServerTestKit.h"
#include "TrdServerProcess.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <ifaddrs.h>
#include <map>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sstream>

using namespace trd::server::test;
using trd::test::TrdServerProcess;

namespace {

// Every sample as the parser read it: "name{labels}" to value; nothing when it refused the page.
std::optional<std::map<std::string, double>> parsed(const std::string& page, std::string& why)
{
    QProcess p;
    // Debian's own interpreter, where python3-prometheus-client installs.
    p.start("/usr/bin/python3", {QString::fromUtf8(TRD_SOURCE_DIR "/tests/server/tools/parse-metrics.py")});
    p.write(page.data(), static_cast<qint64>(page.size()));
    p.closeWriteChannel();
    p.waitForFinished(30000);
    why = p.readAllStandardError().toStdString();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    std::map<std::string, double> samples;
    std::istringstream lines(p.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# TYPE ", 0) == 0) {
            samples["TYPE " + line.substr(7)] = 1;
            continue;
        }
        const std::size_t blank = line.rfind(' ');
        samples[line.substr(0, blank)] = std::stod(line.substr(blank + 1));
    }
    return samples;
}

std::string firstOutsideAddress()
{
    ifaddrs* all = nullptr;
    std::string found;
    if (::getifaddrs(&all) != 0)
        return found;
    for (ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    ::freeifaddrs(all);
    return found;
}

const TRow Salvar{"ENG", "TRD09300", "sbtSalvar", "&Salvar", "", "N"};

} // namespace

TEST(Metrics, APrometheusParserReadsEveryFamilyWithTheRightCounts)
{
    TrdServerProcess::Options options;
    options.seedTsv = "L\tENG\tInglês\tPOR\nR\tENG\tTRD09300\tsbtSalvar\t&Salvar\t\tN\n"
                      "R\tENG\tTRD09300\tsbtFechar\t&Fechar\t&Close\tT\n";
    options.extraArgs = {"--quiet"};
    TrdServerProcess server(options);
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    // A new database is checked at its next start: start again on it.
    ASSERT_TRUE(server.terminate());
    ASSERT_TRUE(server.restart()) << server.errorString().toStdString();
    httplib::Client client("127.0.0.1", server.port());
    const auto call = [&](const std::string& method, const std::string& params) {
        auto res = client.Post("/Trd09300.rdmTraducao", request(method, params), "application/json");
        return res ? parseAnswer(res->body) : Answer{};
    };
    DeltaBuilder save;
    save.modify(Salvar, "&Save", "T");
    ASSERT_TRUE(call("SetDestino", json(save.xml())).ok);
    EXPECT_FALSE(call("SetDestino", json(save.xml())).ok) << "the same original again: changed by another";
    EXPECT_FALSE(call("GetDestino", "1").ok) << "bad arguments";
    EXPECT_FALSE(call("Frobnicate", "").ok);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(call("GetDataHoraServ", "").ok);

    auto res = client.Get("/metrics");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0u);
    std::string why;
    const auto samples = parsed(res->body, why);
    ASSERT_TRUE(samples) << why << "\n" << res->body;
    const auto at = [&](const std::string& key) {
        const auto it = samples->find(key);
        return it == samples->end() ? -1.0 : it->second;
    };
    EXPECT_EQ(at("trd_requests_total{method=\"SetDestino\",outcome=\"ok\"}"), 1);
    EXPECT_EQ(at("trd_requests_total{method=\"SetDestino\",outcome=\"refused\"}"), 1);
    EXPECT_EQ(at("trd_requests_total{method=\"GetDestino\",outcome=\"invalid\"}"), 1);
    EXPECT_EQ(at("trd_requests_total{method=\"(desconhecido)\",outcome=\"invalid\"}"), 1);
    EXPECT_EQ(at("trd_requests_total{method=\"Frobnicate\",outcome=\"invalid\"}"), -1)
        << "a name the client made up became a series";
    EXPECT_EQ(at("trd_requests_total{method=\"GetDataHoraServ\",outcome=\"ok\"}"), 3);
    EXPECT_EQ(at("TYPE trd_request_duration_seconds histogram"), 1);
    EXPECT_EQ(at("trd_request_duration_seconds_count{method=\"GetDataHoraServ\"}"), 3);
    EXPECT_EQ(at("trd_request_duration_seconds_bucket{le=\"+Inf\",method=\"GetDataHoraServ\"}"), 3);
    EXPECT_GT(at("trd_request_duration_seconds_sum{method=\"SetDestino\"}"), 0);
    EXPECT_LE(at("trd_request_duration_seconds_bucket{le=\"0.0005\",method=\"GetDataHoraServ\"}"),
              at("trd_request_duration_seconds_bucket{le=\"10.0\",method=\"GetDataHoraServ\"}"));
    EXPECT_EQ(at("trd_saves_total"), 2) << "both saves reached the writer";
    EXPECT_GE(at("trd_open_connections"), 1);
    EXPECT_EQ(at("trd_feed_waiting"), 0);
    EXPECT_EQ(at("trd_refusals_total{kind=\"connection\"}"), 0);
    EXPECT_GT(at("trd_database_bytes"), 4096);
    EXPECT_EQ(at("trd_integrity_check_ok"), 1);
    EXPECT_GT(at("trd_integrity_check_timestamp_seconds"), 1.7e9);
    EXPECT_EQ(at("trd_database_writable"), 1);
    for (int i = 0; i < 100 && at("trd_memory_index_ready") != 1; ++i) {
        // The index is built in the background: read again until it is.
        QThread::msleep(50);
        res = client.Get("/metrics");
        ASSERT_TRUE(res);
        const auto again = parsed(res->body, why);
        ASSERT_TRUE(again) << why;
        if (again->at("trd_memory_index_ready") == 1) {
            EXPECT_EQ(again->at("trd_memory_index_rows"), 2);
            EXPECT_GT(again->at("trd_memory_index_bytes"), 0);
            break;
        }
    }

    // The probes beside /health.
    res = client.Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    res = client.Get("/readyz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A page of another site cannot read it through the loopback address.
    res = client.Get("/metrics", {{"Origin", "http://attacker.example"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
}

TEST(Metrics, FromBeyondLoopbackOnlyWithTheToken)
{
    const std::string outside = firstOutsideAddress();
    if (outside.empty())
        GTEST_SKIP() << "this machine has no address but loopback";
    QTemporaryDir dir;
    const QString users = dir.filePath("trd.users");
    QProcess add;
    add.start(TrdServerProcess::binaryPath(), {"user", "add", "ana", "--users", users});
    add.write("segredo\n");
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(30000));
    ASSERT_EQ(add.exitCode(), 0);
    TrdServerProcess::Options options;
    const std::string token = "um-token-de-metricas-bem-longo";
    options.extraArgs = {"--users", users, "--metrics-token", QString::fromStdString(token), "--listen", "0.0.0.0:0"};
    TrdServerProcess server(options);
    ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
    httplib::Client client(outside, server.port());
    auto res = client.Get("/metrics");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->body.find("trd_"), std::string::npos);
    res = client.Get("/metrics", {{"Authorization", "Bearer um-token-de-metricas-bem-longX"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    res = client.Get("/metrics", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("trd_requests_total"), std::string::npos);
    // /healthz tells nothing about the data and needs nothing.
    res = client.Get("/healthz");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

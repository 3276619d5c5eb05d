// Holds the #includes of service/ to the layers of service/layers.txt: no
// file includes a layer above its own, no include circle, no file without
// a layer.

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Component name -> rank of its layer (0 the top).
struct Layers {
    // A component missing here is what LayerFaults reports as having no layer.
    std::map<std::string, int> rank;
    std::vector<std::string> names;  // by rank
    // Problems of the layers text itself. LayerFaults starts its own list with them, so they come
    // before the faults of the sources.
    std::vector<std::string> faults;
};

// Each line with a colon opens the next layer down, so the order of the lines alone sets the
// ranks. In the text "# top first", "managers: Manager Other", "models: Model Types", the first
// line is cut to nothing and skipped, managers gets rank 0 and models rank 1.
Layers ParseLayers(const std::string& text)
{
    Layers layers;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        // The comment goes before the colon is looked for, or a colon inside a comment would open
        // a layer.
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (line.find_first_not_of(" \t") != std::string::npos) {
                layers.faults.push_back("layers: a line without a layer name: " + line);
            }
            continue;
        }
        // The size before the push is the index the new name gets, which keeps names[rank] the
        // name of that rank.
        int rank = static_cast<int>(layers.names.size());
        layers.names.push_back(line.substr(0, colon));
        std::istringstream words(line.substr(colon + 1));
        std::string component;
        while (words >> component) {
            // emplace keeps the first entry, so a component named twice stays in its upper layer
            // and the second mention becomes a fault.
            if (!layers.rank.emplace(component, rank).second) {
                layers.faults.push_back("layers: " + component + " is given two layers");
            }
        }
    }
    return layers;
}

// Drops the directory and cuts at the first dot, so "inc/Manager.h" and "src/Manager.cpp" are both
// "Manager". A header and its source thus share one node of the graph, and a circle that closes
// only through a source file is found.
std::string ComponentOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = base.find('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

// The component graph: an edge for every quoted include of a header of
// another component of the tree (the common/ and platform headers are no
// component of it, and always lie below).
std::map<std::string, std::set<std::string>> IncludeGraph(const std::map<std::string, std::string>& files)
{
    // All names are collected before any include is read, since a file may include a component
    // that comes later in the map.
    std::set<std::string> components;
    for (const auto& file : files) {
        components.insert(ComponentOf(file.first));
    }
    // The match is tied to the start of the line, with blanks allowed around the "#". An include
    // behind "//" does not match, nor does one in angle brackets.
    static const std::regex kInclude(R"re(^[ \t]*#[ \t]*include[ \t]*"([^"]+)")re");
    std::map<std::string, std::set<std::string>> graph;
    for (const auto& file : files) {
        std::string from = ComponentOf(file.first);
        // Naming the entry creates it. A file without includes still becomes a node, and so still
        // has its layer checked.
        graph[from];
        std::istringstream in(file.second);
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude)) {
                continue;
            }
            std::string to = ComponentOf(m[1].str());
            // A source including its own header would otherwise be a circle of one.
            if (to != from && components.count(to) != 0) {
                graph[from].insert(to);
            }
        }
    }
    return graph;
}

// One fault line for each file without a layer, each include that runs up,
// and each circle (as the path that closes it).
std::vector<std::string> LayerFaults(const std::string& layers_text, const std::map<std::string, std::string>& files)
{
    Layers layers = ParseLayers(layers_text);
    std::vector<std::string> faults = layers.faults;
    auto graph = IncludeGraph(files);
    for (const auto& node : graph) {
        auto from = layers.rank.find(node.first);
        if (from == layers.rank.end()) {
            faults.push_back(node.first + " has no layer");
            continue;
        }
        for (const std::string& to : node.second) {
            auto below = layers.rank.find(to);
            // A smaller rank is a higher layer: Model (1) including Manager (0) is a fault, while
            // equal ranks pass. An included component without a layer is passed over here, as its
            // own node reports it.
            if (below != layers.rank.end() && below->second < from->second) {
                faults.push_back(node.first + " (" + layers.names[from->second] + ") includes " + to + " (" +
                                 layers.names[below->second] + "), a layer above");
            }
        }
    }
    // Depth-first: a node met again while still on the path closes a circle.
    std::map<std::string, int> state;  // 1 on the path, 2 done
    std::vector<std::string> path;
    // A std::function, because the lambda has to call itself by name. A node not met before reads
    // as state 0, the value that operator[] gives a new entry.
    std::function<void(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        for (const std::string& next : graph[node]) {
            if (state[next] == 1) {
                std::string circle;
                for (size_t i = 0; i < path.size(); ++i) {
                    // Copying begins at the node met again and then runs to the end of the path,
                    // leaving out what only led to the circle. With the path A, B, C and next B,
                    // the fault reads "B -> C -> B".
                    if (!circle.empty() || path[i] == next) {
                        circle += path[i] + " -> ";
                    }
                }
                faults.push_back("include circle: " + circle + next);
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[node] = 2;
    };
    // One start may not reach every node, so each one still unvisited is a start too. The map's
    // order makes the text of a circle predictable, which the expected strings below rely on.
    for (const auto& node : graph) {
        if (state[node.first] == 0) {
            visit(node.first);
        }
    }
    return faults;
}

// A file that cannot be opened gives an empty string, so callers have to check for that.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds to the map under the full path and does not go into subdirectories. A failed ASSERT leaves
// only this function; the test goes on with its next directory.
void ReadSources(const std::string& dir, std::map<std::string, std::string>* files)
{
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        size_t dot = name.rfind('.');
        std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        if (ext == ".h" || ext == ".cpp") {
            (*files)[dir + "/" + name] = ReadText(dir + "/" + name);
        }
    }
    closedir(d);
}

// One string lets a failed comparison show all the faults at once; no faults give "".
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

TEST(IncludeLayers, TheServiceKeepsItsLayers)
{
    std::string root = std::string(KORVANE_SOURCE_DIR) + "/service";
    std::map<std::string, std::string> files;
    for (const char* dir : {"/inc", "/src", "/dbus-loader"}) {
        ReadSources(root + dir, &files);
    }
    // With no sources found there would be no faults either, and the test would pass without
    // having checked anything.
    ASSERT_GT(files.size(), 40u) << "the service's sources were not found under " << root;
    std::string layers = ReadText(root + "/layers.txt");
    ASSERT_FALSE(layers.empty());
    EXPECT_EQ(Joined(LayerFaults(layers, files)), "");
}

TEST(IncludeLayers, FindsEachKindOfFault)
{
    const std::string kLayers =
        "# top first\n"
        "managers: Manager Other\n"
        "models:   Model Types\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        // In the order LayerFaults gives them: layer faults first, circles after.
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"includes that run down, and headers of no component, are fine",
         {{"inc/Manager.h", "#include \"Types.h\"\n#include <string>\n#include \"IniEdit.h\"\n"},
          {"src/Manager.cpp", "#include \"Manager.h\"\n#include \"Model.h\"\n"},
          {"inc/Model.h", "  #  include \"Types.h\"\n"},
          {"inc/Types.h", ""}},
         {}},
        {"a model that includes its manager",
         {{"inc/Manager.h", "#include \"Model.h\"\n"}, {"inc/Model.h", "#include \"Manager.h\"\n"}},
         {"Model (models) includes Manager (managers), a layer above",
          "include circle: Manager -> Model -> Manager"}},
        {"a circle within one layer, through a source file",
         {{"inc/Manager.h", ""},
          {"src/Manager.cpp", "#include \"Other.h\"\n"},
          {"inc/Other.h", ""},
          {"src/Other.cpp", "#include \"Manager.h\"\n"}},
         {"include circle: Manager -> Other -> Manager"}},
        {"a file of no layer",
         {{"inc/Stray.h", "#include \"Types.h\"\n"}, {"inc/Types.h", ""}},
         {"Stray has no layer"}},
        {"an include in a comment line is no include",
         {{"inc/Model.h", "// #include \"Manager.h\"\n"}, {"inc/Manager.h", ""}},
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Joined(LayerFaults(kLayers, c.files)), Joined(c.want)) << c.name;
    }
    // With no files, only the faults of the layers text are left. The stray line takes no rank.
    EXPECT_EQ(Joined(LayerFaults("models: A\nstray words\nmanagers: A\n", {})),
              "layers: a line without a layer name: stray words\nlayers: A is given two layers\n");
}

}  // namespace

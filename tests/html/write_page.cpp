// SPDX-License-Identifier: LGPL-3.0-or-later
// Writes the HTML page of a kind for a data file, as the library makes it:
//   trx_html_page profile|trace DATA.json PAGE.html
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "report/HtmlPage.hpp"

int main(int argc, char** argv) {
	const std::string kind = argc == 4 ? argv[1] : "";
	if (kind != "profile" && kind != "trace") {
		std::cerr << "usage: trx_html_page profile|trace DATA.json PAGE.html\n";
		return 2;
	}
	std::ifstream in(argv[2], std::ios::binary);
	if (!in) {
		std::perror(argv[2]);
		return 1;
	}
	std::ostringstream json;
	json << in.rdbuf();
	const std::string page = TRX::htmlPage(kind == "profile" ? TRX::HtmlPageKind::Profile : TRX::HtmlPageKind::Trace, json.str());
	std::ofstream out(argv[3], std::ios::binary);
	out << page;
	out.close();
	if (!out) {
		std::perror(argv[3]);
		return 1;
	}
	return 0;
}

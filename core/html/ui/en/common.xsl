<?xml version="1.0" encoding="UTF-8"?>
<!-- The frame every page shares: head, style, header. Values are written with
     xsl:value-of and attribute value templates only, so the serializer escapes them. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="frame">
    <xsl:param name="body"/>
    <html lang="en">
      <head>
        <meta charset="UTF-8"/>
        <title><xsl:value-of select="/page/@title"/> - Calendar</title>
        <style>
          body { font-family: sans-serif; margin: 0; color: #222; background: #f6f7f9; }
          header { background: #2d5b8a; color: #fff; padding: 0.6em 1em; }
          header h1 { font-size: 1.2em; margin: 0; display: inline; }
          main { padding: 1em; }
          table.grid { border-collapse: collapse; width: 100%; background: #fff; table-layout: fixed; }
          table.grid th, table.grid td { border: 1px solid #d5d9de; padding: 0.2em 0.4em; vertical-align: top; }
          table.grid th { background: #e9edf2; font-weight: normal; }
          td.hour { width: 4em; color: #666; text-align: right; }
          td.slot { height: 2.2em; }
          td.day { height: 6em; }
          td.week { width: 3em; color: #666; text-align: right; }
          .event, .entry { background: #dbe8f6; border-left: 3px solid #2d5b8a; margin: 1px 0; padding: 0 0.2em; }
          form.dialog { background: #fff; padding: 1em; max-width: 28em; border: 1px solid #d5d9de; }
          form.dialog label { display: block; margin: 0.5em 0 0.2em; }
          form.dialog input[type=text], form.dialog input[type=password] { width: 100%; }
          form.dialog input#dur_time { width: 4em; }
          nav a { color: #fff; margin-left: 1em; }
          iframe.dialog { border: 0; width: 100%; height: 95vh; }
          .error { color: #a00; }
          .notice { color: #205020; background: #e3f1e3; padding: 0.3em 0.6em; }
          nav.dates { margin: 0 0 0.6em; display: flex; gap: 0.5em; align-items: center; flex-wrap: wrap; }
          nav.dates a, nav.dates button { color: #2d5b8a; }
          .layout { display: flex; gap: 1em; align-items: flex-start; }
          .layout > .view { flex: 1; }
          table.minical { border-collapse: collapse; background: #fff; font-size: 0.85em; }
          table.minical td, table.minical th { padding: 0.1em 0.3em; text-align: right; }
          table.minical td.other a { color: #999; }
          table.minical td.selected { background: #2d5b8a; }
          table.minical td.selected a { color: #fff; }
          table.year td.month { vertical-align: top; padding: 0.5em; }
          .entry a.open { color: inherit; text-decoration: none; display: block; }
          .entry a.open:hover { text-decoration: underline; }
          td.slot a.new, td.day a.new { color: #aab; text-decoration: none; float: right; }
          td.busy { background: #c0392b; color: #fff; }
          td.tentative, .legend .tentative { background: #f0b429; background-image: repeating-linear-gradient(45deg, transparent, transparent 4px, rgba(255,255,255,0.5) 4px, rgba(255,255,255,0.5) 8px); }
          td.unavailable, .legend .unavailable { background: #4a4a4a; color: #fff; }
          td.free, .legend .free { background: #eaf6ea; }
          .legend .busy { background: #c0392b; color: #fff; }
          td.unknown, .legend .unknown { background: #ddd; color: #555; }
          .legend span { display: inline-block; padding: 0 0.5em; margin-right: 0.5em; }
          nav.tabs { background: #e9edf2; padding: 0.5em 1em; }
          main#page-options { padding-top: 0.3em; }
          nav.tabs a, nav.tabs span.off { color: #1d3b5a; background: #fff; border: 1px solid #b8c2cc; padding: 0.2em 0.8em; margin-right: 0.3em; text-decoration: none; }
          nav.tabs a.current { background: #2d5b8a; color: #fff; }
          .details dt { font-weight: bold; margin-top: 0.4em; }
          .details dd { margin-left: 1em; }
          .partstat { color: #555; font-style: italic; }
        </style>
        <xsl:call-template name="looks"/>
      </head>
      <body>
        <xsl:if test="not(/page/calendar/@view)">
          <header>
            <h1>Calendar</h1>
            <xsl:if test="contains(' overview dayview weekview monthview yearview calendars calendar_groupview groupview ', concat(' ', /page/@name, ' '))">
              <xsl:call-template name="nav"/>
            </xsl:if>
          </header>
        </xsl:if>
        <!-- The calendar lists' frames link by plain addresses and the frame page's functions. -->
        <xsl:if test="not(/page/calendar/@view) or not(contains(' calendars calendar_groupview ', concat(' ', /page/@name, ' ')))">
          <xsl:call-template name="pagescript"/>
        </xsl:if>
        <main id="page-{/page/@name}" data-formtoken="{//formdata/@formtoken}">
          <xsl:if test="not(/page/calendar/@view) or /page/calendar/@view = 'main'">
            <h2>
              <xsl:choose>
                <xsl:when test="//eventdata/Event[@e_dtModified != '']">Event</xsl:when>
                <xsl:when test="//taskdata/Task[@e_dtModified != '']">Task</xsl:when>
                <xsl:otherwise><xsl:value-of select="/page/@title"/></xsl:otherwise>
              </xsl:choose>
            </h2>
          </xsl:if>
          <xsl:copy-of select="$body"/>
        </main>
      </body>
    </html>
  </xsl:template>

  <!-- The functions the command texts of the page elements call (as parent.*, parent.jmain.*
       or bare): every page defines them, a frame's own hand on to its frame page. A dialog
       is a frame page in a window of its own; what it changes is shown in the window it was
       opened from (its opener), or in its own window when there is none. -->
  <xsl:template name="pagescript">
    <script>
      (function() {
        var w = window;
        var q = new URLSearchParams(w.location.search);
        var page = <xsl:text>"</xsl:text><xsl:value-of select="translate(/page/@name, '&quot;\', '')"/><xsl:text>"</xsl:text>;
        var dialogPage = <xsl:choose><xsl:when test="/page/calendar/@top = 'true'">true</xsl:when><xsl:otherwise>false</xsl:otherwise></xsl:choose>;
        w.jmain = w;
        function enc(v) { return encodeURIComponent(v == null ? "" : String(v)); }
        function sid() { return q.get("id") || ""; }
        // The window whose view a command changes: the opener of a dialog, else this page's top.
        function opened(t) { return t.opener != null &amp;&amp; !t.opener.closed &amp;&amp; !t.opener.fake; }
        function viewWindow() {
          var t = w.top;
          return t.isDialog &amp;&amp; opened(t) ? t.opener.top : t;
        }
        function go(url) {
          var t = w.top, v = viewWindow();
          v.location.href = url;
          if (v !== t) t.close();
        }
        function carry(a, names) {
          names.forEach(function(n) { var v = q.get(n); if (v) a += "&amp;" + n + "=" + enc(v); });
          return a;
        }
        function address(view, date) {
          var a = "/command.shtml?view=" + enc(view) + "&amp;id=" + enc(sid());
          if (date) a += "&amp;date=" + enc(date);
          return a;
        }
        function mainView() {
          var v = q.get("view") || page;
          if (v.indexOf(":") &gt;= 0) v = q.get("prevView") || v.split(":")[0];
          return v.split(":")[0];
        }
        w.pageAddress = address;
        w.pageGo = go;
        // newViewCommand(view, date, force, "calid"|"group", value, stamp, last)
        w.newViewCommand = function(view, date, force, kind, value) {
          view = String(view || "overview").split(":")[0];
          if (view === "logout") { go(address("logout")); return; }
          var a = address(view, date);
          if (kind === "calid" &amp;&amp; value) a += "&amp;calid=" + enc(value);
          else if (kind === "group" &amp;&amp; value) a += "&amp;group=" + value;
          else a = carry(a, ["calid", "group"]);
          go(carry(a, ["tzid"]));
        };
        // newViewGroupCommand(view, date, force, group name)
        w.newViewGroupCommand = function(view, date, force, group) {
          go(carry(address(String(view || "groupview").split(":")[0], date) + "&amp;group=" + enc(group), ["tzid"]));
        };
        // newPopupCommand(dialog, date, arguments, extra, stamp or window name, height, width, window)
        w.newPopupCommand = function(name, date, args, extra, stamp, height, width) {
          name = name || "overview:main";
          args = String(args || "").replace(/\+/g, " ").replace(/%2B/g, "+");
          var pairs = new URLSearchParams(args.replace(/^&amp;/, ""));
          var a = "/command.shtml?view=" + enc(name) + "&amp;id=" + enc(sid());
          if (date &amp;&amp; date.indexOf("from_") !== 0) a += "&amp;date=" + enc(date);
          pairs.forEach(function(v, k) { if (k !== "id" &amp;&amp; k !== "view") a += "&amp;" + enc(k) + "=" + enc(v); });
          String(extra || "").replace(/^&amp;/, "").split("&amp;").forEach(function(p) {
            var kv = p.split("=");
            if (kv.length === 2 &amp;&amp; !pairs.has(kv[0])) pairs.append(kv[0], kv[1]);
          });
          if (!pairs.has("prevView")) a += "&amp;prevView=" + enc(mainView());
          a = carry(a, pairs.has("calid") || pairs.has("group") ? ["tzid"] : ["calid", "group", "tzid"]);
          var h = parseInt(height, 10), wd = parseInt(width, 10);
          var size = "width=" + (wd &gt; 0 ? wd : 720) + ",height=" + (h &gt; 0 ? h : 720);
          var target = /^[A-Za-z_][A-Za-z0-9_]*$/.test(stamp || "") ? stamp : "dialog";
          var win = w.open(a, target, size);
          if (!win) w.top.location.href = a;
        };
        // delEventTaskCommand(dialog, calendar, "group"|"calid", value, view, uid): the one-click
        // deletion of a component without instances, asked once more.
        w.delEventTaskCommand = function(type, calid, kind, value, view, uid) {
          if (uid === undefined) { uid = view; view = kind; kind = ""; }
          if (!w.confirm("Delete this " + (type === "new_task" ? "task" : "event") + "?")) return;
          var f = w.document.createElement("form");
          f.method = "post";
          f.action = "/command.shtml";
          var fields = {view: "formstuff", id: sid(), myaction: "delete", type: type, shortcut: "1",
                        uid: uid, calid: calid, prevView: view || mainView()};
          var token = w.document.querySelector("[data-formtoken]");
          fields.formtoken = token ? token.dataset.formtoken : "";
          if (kind === "group") fields.group = value;
          if (q.get("tzid")) fields.tzid = q.get("tzid");
          if (q.get("date")) fields.date = q.get("date");
          Object.keys(fields).forEach(function(k) {
            var i = w.document.createElement("input");
            i.type = "hidden"; i.name = k; i.value = fields[k];
            f.appendChild(i);
          });
          w.document.body.appendChild(f);
          f.submit();
        };
        // loadtab(tab, address of the tab frame, view of the tab): the tab row and the tab itself.
        w.loadtab = function(tab, url, view) {
          var t = w.parent, v = enc(String(view || page).split(":")[0]);
          url = url.replace(/\+/g, " ").replace(/%2B/g, "+");
          var frame = function(name) { return url.replace(/view=[^&amp;]*/, "view=" + v + ":" + name); };
          if (t.frames.main) t.frames.main.location.href = frame("main"); else w.location.href = frame("main");
          if (t.frames.tabs) t.frames.tabs.location.href = frame("tabs");
        };
        // setLocalDate(year, month, day): the date fields of the form on this page.
        w.setLocalDate = function(y, m, d) {
          var set = function(id, v) { var e = w.document.getElementById(id); if (e) e.value = v; };
          set("ccyy", y); set("mm", String(parseInt(m, 10))); set("dd", String(parseInt(d, 10)));
          var p = w.document.getElementById("datepick");
          if (p) p.value = y + "-" + m + "-" + d;
        };
        // x(type): the buttons of the main frame.
        w.x = function(type) {
          if (type === "today") { w.newViewCommand(mainView(), ""); return; }
          if (type === "print") { w.print(); return; }
          if (type === "close") { w.close_all(); return; }
          w.newViewCommand(type, q.get("date") || "");
        };
        // The date picker: the view on the chosen day.
        w.pickDate = function(value) {
          if (value) w.newViewCommand(mainView(), value.replace(/-/g, "") + "T000000");
        };
        if (w === w.top &amp;&amp; dialogPage) {
          w.isDialog = true;
          if (!opened(w)) {
            // Opened on its own: what would change the opener changes this window.
            var loc = { set href(u) { w.location.href = u; }, get href() { return w.location.href; },
                        reload: function() { w.location.reload(); } };
            var fake = { fake: true, closed: false, jmain: null,
                         get location() { return loc; }, set location(u) { w.location.href = u; } };
            var main = { get location() { return loc; }, set location(u) { w.location.href = u; } };
            ["newViewCommand", "newViewGroupCommand", "newPopupCommand", "delEventTaskCommand"].forEach(function(n) { main[n] = w[n]; });
            fake.jmain = main;
            fake.top = fake;
            try { w.opener = fake; } catch (e) {}
          }
          w.close_all = function() {
            if (opened(w)) { w.close(); return; }
            // Nothing was sent elsewhere: back to the view the dialog came from.
            setTimeout(function() {
              w.location.href = carry(address(q.get("prevView") ? q.get("prevView").split(":")[0] : "overview", q.get("date")), ["calid", "group", "tzid"]);
            }, 0);
          };
          w.reloadOpener = function() {
            if (opened(w)) w.opener.location.reload();
            w.close_all();
          };
          w.setRRule = function(rule) {
            if (opened(w) &amp;&amp; w.opener.setRRule) w.opener.setRRule(rule);
          };
        } else if (w !== w.top || w.parent !== w) {
          ["close_all", "reloadOpener", "setRRule"].forEach(function(n) {
            if (!w[n]) w[n] = function(a) { return w.parent[n](a); };
          });
        } else {
          w.close_all = function() { w.newViewCommand(mainView(), q.get("date") || ""); };
        }
        // The command texts of the elements are read, not run: a call of one of the page
        // functions above with quoted texts, or an address to open.
        var known = ["newViewCommand", "newViewGroupCommand", "newPopupCommand",
                     "delEventTaskCommand", "loadtab", "setLocalDate", "x"];
        function texts(list) {
          var out = [], re = /\s*(?:'((?:[^'\\]|\\.)*)'|(-?\d+))\s*(,|$)/y, m;
          re.lastIndex = 0;
          while (re.lastIndex &lt; list.length &amp;&amp; (m = re.exec(list)) !== null) {
            out.push(m[1] !== undefined ? m[1].replace(/\\(.)/g, function(a, c) {
              return c === "n" ? "\n" : c === "r" ? "\r" : c === "t" ? "\t" : c; }) : m[2]);
            if (m[3] === "") break;
          }
          return out;
        }
        w.runCommand = function(text) {
          text = String(text || "").trim();
          if (text === "" || text === "*off*") return;
          text = text.replace(/^javascript:/, "").trim().replace(/;$/, "");
          var m = /^var newWindow\s*=\s*window\.open\(\s*'((?:[^'\\]|\\.)*)'\s*\)$/.exec(text);
          if (m) { w.open(texts("'" + m[1] + "'")[0], "_blank"); return; }
          m = /^void\(parent\.jmain\.location\.href='((?:[^'\\]|\\.)*)'\)$/.exec(text);
          if (m) { go(texts("'" + m[1] + "'")[0]); return; }
          if (/^(https?:\/\/[^\/]+)?\/command\.shtml\?/.test(text)) {
            // A page of this server: a dialog in a window of its own.
            var win = w.open(text.replace(/^https?:\/\/[^\/]+/, ""), "dialog", "width=720,height=720");
            if (!win) go(text);
            return;
          }
          m = /^(?:parent\.)?(?:jmain\.)?([A-Za-z_]+)\((.*)\)$/.exec(text);
          if (!m || known.indexOf(m[1]) &lt; 0) throw new Error("unknown command: " + text);
          w[m[1]].apply(w, texts(m[2]));
        };
        w.document.addEventListener("click", function(e) {
          var a = e.target.closest ? e.target.closest("[data-command]") : null;
          if (!a) return;
          e.preventDefault();
          w.runCommand(a.dataset.command);
        });
        w.addEventListener("DOMContentLoaded", function() {
          // A blocked command ("*off*") is shown, but leads nowhere.
          w.document.querySelectorAll("[data-command='*off*']").forEach(function(a) {
            a.removeAttribute("href");
            a.className += " off";
          });
          var p = w.document.getElementById("datepick");
          if (p) p.addEventListener("change", function() { w.pickDate(p.value); });
        });
      })();
    </script>
  </xsl:template>

  <!-- The way to other days: previous, today, next, a date picker, a new event and the
       mini calendar of the month; the texts are the command texts of the elements. -->
  <xsl:template name="datenav">
    <xsl:variable name="nav" select="//datenav"/>
    <xsl:variable name="day" select="//timectx/StartTime"/>
    <nav class="dates" id="dates">
      <a id="prev" href="#" data-command="{$nav/command[@id='prev']}">&#8592; Previous</a>
      <a id="today" href="#" data-command="{$nav/button[@id='today']}">Today</a>
      <a id="next" href="#" data-command="{$nav/command[@id='next']}">Next &#8594;</a>
      <label for="datepick">Go to</label>
      <input type="date" id="datepick" value="{concat(substring($day/@iso, 1, 4), '-', substring($day/@iso, 5, 2), '-', substring($day/@iso, 7, 2))}"/>
      <a id="newevent" href="#" data-command="{$nav/command[@id='newevent']}">New event</a>
      <span class="shown"><xsl:call-template name="date"><xsl:with-param name="t" select="$day"/></xsl:call-template></span>
      <xsl:if test="//datactx/Data/@calid != ''">
        <span class="calendar-shown" id="shown-calendar" title="Calendar"><xsl:value-of select="//datactx/Data/@calid"/></span>
      </xsl:if>
    </nav>
  </xsl:template>

  <!-- The colours and the text size of the person's colour set and size change; only
       colour and percentage texts reach the style. -->
  <xsl:template name="looks">
    <xsl:variable name="p" select="//usrctx/userprefs[1]"/>
    <xsl:variable name="banner" select="$p/@uyColorBanner"/>
    <xsl:variable name="entry" select="$p/@uyColorEntry"/>
    <xsl:variable name="scale" select="$p/@uyFontScale"/>
    <xsl:variable name="hex" select="'#0123456789abcdefABCDEF'"/>
    <xsl:if test="$banner != '' or $entry != '' or $scale != ''">
      <style id="looks">
        <xsl:if test="$banner != '' and translate($banner, $hex, '') = ''">header { background: <xsl:value-of select="$banner"/>; } </xsl:if>
        <xsl:if test="$entry != '' and translate($entry, $hex, '') = ''">.event, .entry { background: <xsl:value-of select="$entry"/>; } </xsl:if>
        <xsl:if test="$scale != '' and translate($scale, '0123456789%', '') = ''">body { font-size: <xsl:value-of select="$scale"/>; }</xsl:if>
      </style>
    </xsl:if>
  </xsl:template>

  <xsl:template name="monthname">
    <xsl:param name="m"/>
    <xsl:value-of select="substring('JanFebMarAprMayJunJulAugSepOctNovDec', ($m - 1) * 3 + 1, 3)"/>
  </xsl:template>

  <!-- A date as the person's preferences order and separate it (//userprefs when the page
       has them; year-month-day otherwise). -->
  <xsl:template name="date">
    <xsl:param name="t"/>
    <xsl:variable name="order" select="(//userprefs/@uyDateOrder | //datenav/@order)[1]"/>
    <xsl:variable name="sep">
      <xsl:choose>
        <xsl:when test="//userprefs/@uyDateSeparator != ''"><xsl:value-of select="//userprefs/@uyDateSeparator"/></xsl:when>
        <xsl:otherwise>-</xsl:otherwise>
      </xsl:choose>
    </xsl:variable>
    <xsl:choose>
      <xsl:when test="$order = 'DMY' or $order = '1'"><xsl:value-of select="concat($t/@date, $sep, $t/@month, $sep, $t/@year)"/></xsl:when>
      <xsl:when test="$order = 'MDY' or $order = '0'"><xsl:value-of select="concat($t/@month, $sep, $t/@date, $sep, $t/@year)"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="concat($t/@year, $sep, $t/@month, $sep, $t/@date)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- A time of day in the person's clock (uyClock 12 or 24). -->
  <xsl:template name="clock">
    <xsl:param name="t"/>
    <xsl:choose>
      <xsl:when test="//userprefs/@uyClock = '12'">
        <xsl:variable name="h" select="number($t/@hour)"/>
        <xsl:value-of select="concat(($h + 11) mod 12 + 1, ':', $t/@minute)"/>
        <xsl:choose><xsl:when test="$h &gt;= 12"> PM</xsl:when><xsl:otherwise> AM</xsl:otherwise></xsl:choose>
      </xsl:when>
      <xsl:otherwise><xsl:value-of select="concat($t/@hour, ':', $t/@minute)"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- The mini calendar: the month of the shown day, its neighbours and today. -->
  <xsl:template name="minical">
    <xsl:for-each select="//minical[1]">
      <xsl:variable name="mid" select="Row[2]/Time[1]"/>
      <table class="minical" id="minical">
        <tr>
          <th><a id="minical-prev" href="#" data-command="{command[1]}" title="Previous month">&#171;</a></th>
          <th colspan="5"><xsl:call-template name="monthname"><xsl:with-param name="m" select="$mid/@month"/></xsl:call-template>
            <xsl:text> </xsl:text><xsl:value-of select="$mid/@year"/></th>
          <th><a id="minical-next" href="#" data-command="{command[2]}" title="Next month">&#187;</a></th>
        </tr>
        <xsl:for-each select="Row">
          <tr>
            <xsl:for-each select="Time">
              <td data-date="{concat(@year, @month, @date)}">
                <xsl:attribute name="class">
                  <xsl:if test="@month != $mid/@month">other</xsl:if>
                  <xsl:if test="concat(@year, @month, @date) = substring(//timectx/StartTime/@iso, 1, 8)"> selected</xsl:if>
                </xsl:attribute>
                <a href="#" data-command="{command}"><xsl:value-of select="number(@date)"/></a>
              </td>
            </xsl:for-each>
          </tr>
        </xsl:for-each>
        <tr><td colspan="7"><a id="minical-today" href="#" data-command="{command[@name='today']}">Today</a></td></tr>
      </table>
    </xsl:for-each>
  </xsl:template>

  <!-- The person's calendar groups: each opens the group view of its members, or its
       dialog. -->
  <xsl:template name="groups">
    <xsl:if test="//usrctx/usergroup">
      <section class="groups" id="groups">
        <h4>Groups</h4>
        <ul>
          <xsl:for-each select="//usrctx/usergroup">
            <li class="group">
              <a class="groupview" id="group-{position()}" href="#" data-command="{@viewCommand}"><xsl:value-of select="@name"/></a>
              <xsl:text> </xsl:text>
              <a class="groupedit" id="group-edit-{position()}" href="#" data-command="{@editCommand}">edit</a>
            </li>
          </xsl:for-each>
        </ul>
      </section>
    </xsl:if>
  </xsl:template>

  <!-- An entry that opens its event or task: the edit command of the element. -->
  <xsl:template name="open">
    <xsl:param name="text"/>
    <xsl:choose>
      <xsl:when test="edit_command != ''">
        <a class="open" href="#" data-command="{edit_command}" title="Open"><xsl:copy-of select="$text"/></a>
      </xsl:when>
      <xsl:otherwise><xsl:copy-of select="$text"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Options for the numbers from .. to by step, two digits each, one of them chosen. -->
  <xsl:template name="numbers">
    <xsl:param name="from"/>
    <xsl:param name="to"/>
    <xsl:param name="step" select="1"/>
    <xsl:param name="selected"/>
    <xsl:if test="$from &lt;= $to">
      <option value="{$from}">
        <xsl:if test="$from = $selected"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
        <xsl:value-of select="substring(concat('0', $from), string-length($from))"/>
      </option>
      <xsl:call-template name="numbers">
        <xsl:with-param name="from" select="$from + $step"/><xsl:with-param name="to" select="$to"/>
        <xsl:with-param name="step" select="$step"/><xsl:with-param name="selected" select="$selected"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <!-- The links of the main pages (not of their frames). Views open in the window,
       dialogs in a window of their own, whose scripts reach this one as opener.jmain;
       the addresses carry the session of this page's address. -->
  <xsl:template name="nav">
    <nav id="nav" data-page="{/page/@name}">
      <a id="nav-overview" href="#" data-view="overview">Overview</a>
      <a id="nav-dayview" href="#" data-view="dayview">Day</a>
      <a id="nav-weekview" href="#" data-view="weekview">Week</a>
      <a id="nav-monthview" href="#" data-view="monthview">Month</a>
      <a id="nav-yearview" href="#" data-view="yearview">Year</a>
      <a id="nav-calendars" href="#" data-view="calendars">Calendars</a>
      <a id="nav-new_cal" href="#" data-dialog="new_cal">New calendar</a>
      <a id="nav-new_group" href="#" data-dialog="new_group">New group</a>
      <a id="nav-new_event" href="#" data-view="new_event">New event</a>
      <a id="nav-new_task" href="#" data-dialog="new_task">New task</a>
      <a id="nav-invitations" href="#" data-dialog="invitations_list">Invitations</a>
      <a id="nav-tasks" href="#" data-dialog="task_list">Tasks</a>
      <a id="nav-errors" href="#" data-dialog="errors_list">Errors</a>
      <a id="nav-search" href="#" data-dialog="search_for_cals">Search</a>
      <a id="nav-options" href="#" data-dialog="options">Options</a>
      <a id="nav-import" href="#" data-dialog="options" data-tab="2">Import and export</a>
      <a id="nav-logout" href="#" data-view="logout">Sign out</a>
    </nav>
    <script>
      window.jmain = window;
      (function() {
        var q = new URLSearchParams(window.location.search);
        var base = "/command.shtml?id=" + encodeURIComponent(q.get("id") || "");
        var prev = encodeURIComponent(document.getElementById("nav").dataset.page);
        document.querySelectorAll("#nav a").forEach(function(a) {
          if (a.dataset.view) {
            a.href = base + "&amp;view=" + a.dataset.view;
            return;
          }
          a.href = base + "&amp;view=" + a.dataset.dialog + "&amp;prevView=" + prev +
              (a.dataset.tab ? "&amp;tab=" + a.dataset.tab : "");
          a.addEventListener("click", function(e) {
            e.preventDefault();
            window.open(a.href, "dialog", "width=640,height=640");
          });
        });
      })();
    </script>
  </xsl:template>

  <!-- A dialog window: at the top a frame page whose frames are the template's groups
       (the form commands' scripts call its functions as parent.*), inside the frame the
       dialog itself. -->
  <xsl:template name="dialog">
    <xsl:param name="body"/>
    <xsl:choose>
      <xsl:when test="/page/calendar/@top = 'true'">
        <html lang="en">
          <head>
            <meta charset="UTF-8"/>
            <title><xsl:value-of select="/page/@title"/> - Calendar</title>
            <style>body { margin: 0; font-family: sans-serif; } iframe { border: 0; width: 100%; display: block; }
              header { background: #2d5b8a; color: #fff; padding: 0.6em 1em; } header h1 { font-size: 1.2em; margin: 0; }
              iframe.head { display: none; } iframe.tabs { height: 3.2em; } iframe.button { height: 3.5em; }</style>
          </head>
          <body id="dialog-{/page/@name}">
            <header><h1><xsl:value-of select="/page/@title"/></h1></header>
            <xsl:call-template name="pagescript"/>
            <xsl:for-each select="/page/calendar/frame">
              <xsl:variable name="at" select="position()"/>
              <iframe name="{/page/calendar/group[$at]/@name}" id="frame-{/page/calendar/group[$at]/@name}"
                      class="{/page/calendar/group[$at]/@name}" src="{.}"></iframe>
            </xsl:for-each>
            <script>
              document.querySelectorAll("iframe.main").forEach(function(f) { f.style.height = (document.querySelector("iframe.tabs") ? "72vh" : "85vh"); });
            </script>
          </body>
        </html>
      </xsl:when>
      <xsl:otherwise>
        <xsl:call-template name="frame">
          <xsl:with-param name="body">
            <xsl:for-each select="/page/calendar/error">
              <p class="error" data-type="{@type}"><xsl:value-of select="@type"/></p>
            </xsl:for-each>
            <xsl:copy-of select="$body"/>
          </xsl:with-param>
        </xsl:call-template>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- Names and values of the list pages' keyed fields: a prefix, then the uid, the
       recurrence id and the calendar id of the element's data attributes, joined by "_";
       uid and calendar id encoded as the form commands decode them ("+" for a blank,
       "^" and two hexadecimal digits for any other byte that is no letter, digit,
       ".", "@", ":" or "-"). -->
  <xsl:template name="keys">
    <script>
      (function() {
        function enc(text) {
          var out = "";
          new TextEncoder().encode(text || "").forEach(function(b) {
            var c = String.fromCharCode(b);
            if (/[A-Za-z0-9.@:-]/.test(c)) out += c;
            else if (c === " ") out += "+";
            else out += "^" + (b &lt; 16 ? "0" : "") + b.toString(16).toUpperCase();
          });
          return out;
        }
        function key(el) {
          return enc(el.dataset.uid) + "_" + (el.dataset.rid || "0") + "_" + enc(el.dataset.calid);
        }
        document.querySelectorAll("[data-name]").forEach(function(el) {
          el.name = el.dataset.name + key(el) + (el.dataset.nameEnd || "");
        });
        document.querySelectorAll("[data-value]").forEach(function(el) {
          el.value = el.dataset.value + key(el) + (el.dataset.valueEnd || "");
        });
      })();
    </script>
  </xsl:template>

  <!-- Hidden fields that take their values from this page's address: one per name of
       the space-separated list that the address holds and the form has no field for. -->
  <xsl:template name="carry">
    <xsl:param name="names"/>
    <span class="carry" data-names="{$names}"></span>
    <script>
      (function() {
        var q = new URLSearchParams(window.location.search);
        document.querySelectorAll("span.carry").forEach(function(s) {
          s.dataset.names.split(" ").forEach(function(n) {
            if (q.get(n) === null || document.getElementsByName(n).length > 0) return;
            var f = document.createElement("input");
            f.type = "hidden";
            f.name = n;
            f.value = q.get(n);
            s.appendChild(f);
          });
        });
      })();
    </script>
  </xsl:template>

  <!-- The hidden fields of a dialog's form: what the formdata element carries, but its
       empty action word, the form's address and the names given in except. -->
  <xsl:template name="hidden">
    <xsl:param name="except"/>
    <xsl:for-each select="//formdata[1]/@*[name() != 'myaction' and name() != 'action' and
                          not(contains(concat(' ', $except, ' '), concat(' ', name(), ' ')))]">
      <input type="hidden" name="{name()}" value="{.}"/>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="events">
    <xsl:for-each select="event">
      <div class="event"><xsl:value-of select="@summary"/></div>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>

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
          nav a { color: #fff; margin-left: 1em; }
          iframe.dialog { border: 0; width: 100%; height: 95vh; }
          .error { color: #a00; }
        </style>
      </head>
      <body>
        <header>
          <h1>Calendar</h1>
          <xsl:if test="contains(' overview dayview weekview monthview calendars calendar_groupview groupview ', concat(' ', /page/@name, ' '))
                        and not(/page/calendar/@view)">
            <xsl:call-template name="nav"/>
          </xsl:if>
        </header>
        <main id="page-{/page/@name}">
          <h2><xsl:value-of select="/page/@title"/></h2>
          <xsl:copy-of select="$body"/>
        </main>
      </body>
    </html>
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
            <style>body { margin: 0; } iframe { border: 0; width: 100%; display: block; }</style>
          </head>
          <body id="dialog-{/page/@name}">
            <xsl:for-each select="/page/calendar/frame">
              <xsl:variable name="at" select="position()"/>
              <iframe name="{/page/calendar/group[$at]/@name}" id="frame-{/page/calendar/group[$at]/@name}"
                      class="{/page/calendar/group[$at]/@name}" src="{.}"></iframe>
            </xsl:for-each>
            <script>
              window.jmain = window;
              var q = new URLSearchParams(window.location.search);
              function opened() { return window.opener != null &amp;&amp; !window.opener.closed; }
              function close_all() {
                if (opened()) window.close();
                else window.location.href = "/command.shtml?view=overview&amp;id=" + encodeURIComponent(q.get("id") || "");
              }
              function reloadOpener() {
                if (opened()) window.opener.location.reload();
                close_all();
              }
              function setRRule(rule) {
                if (opened() &amp;&amp; window.opener.setRRule) window.opener.setRRule(rule);
              }
              document.querySelectorAll("iframe.main").forEach(function(f) { f.style.height = "90vh"; });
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

<?xml version="1.0" encoding="UTF-8"?>
<!-- A recurrence rule in words, from the rule attributes of an event or task element, and
     the same in the page script for a rule the recurrence dialog hands back. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="rule">
    <xsl:param name="e"/>
    <span class="rule" data-rule="{$e/@e_existingRRule}"><xsl:value-of select="$e/@e_existingRRule"/></span>
  </xsl:template>

  <xsl:template name="rulescript">
    <script>
      function ruleInWords(rule) {
        var p = {};
        String(rule || "").split(";").forEach(function(kv) { var a = kv.split("="); if (a.length === 2) p[a[0].toUpperCase()] = a[1]; });
        if (!p.FREQ) return "";
        var units = {DAILY: ["day", "days"], WEEKLY: ["week", "weeks"], MONTHLY: ["month", "months"], YEARLY: ["year", "years"],
                     HOURLY: ["hour", "hours"], MINUTELY: ["minute", "minutes"], SECONDLY: ["second", "seconds"]};
        var names = {SU: "Sunday", MO: "Monday", TU: "Tuesday", WE: "Wednesday", TH: "Thursday", FR: "Friday", SA: "Saturday"};
        var u = units[p.FREQ] || [p.FREQ.toLowerCase(), p.FREQ.toLowerCase()];
        var n = parseInt(p.INTERVAL || "1", 10);
        var text = n &gt; 1 ? "Every " + n + " " + u[1] : "Every " + u[0];
        if (p.BYDAY) text += " on " + p.BYDAY.split(",").map(function(d) {
          var m = /^([+-]?\d*)([A-Z]{2})$/.exec(d);
          return m ? (m[1] ? m[1] + ". " : "") + (names[m[2]] || m[2]) : d; }).join(", ");
        if (p.BYMONTHDAY) text += " on day " + p.BYMONTHDAY.replace(/,/g, ", ");
        if (p.BYMONTH) text += " in month " + p.BYMONTH.replace(/,/g, ", ");
        if (p.COUNT) text += ", " + p.COUNT + " times";
        if (p.UNTIL) text += ", until " + p.UNTIL.substr(0, 4) + "-" + p.UNTIL.substr(4, 2) + "-" + p.UNTIL.substr(6, 2);
        return text;
      }
      document.querySelectorAll("span.rule[data-rule]").forEach(function(s) { s.textContent = ruleInWords(s.dataset.rule); });
    </script>
  </xsl:template>
</xsl:stylesheet>
